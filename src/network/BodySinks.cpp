#include "network/BodySinks.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orv::network {

namespace {

// "bytes <first>-<last>/<complete>"; `complete` is 0 when the server wrote "*".
struct ContentRange {
    long long first = 0;
    long long last = 0;
    long long complete = 0;
};

std::optional<ContentRange> parseContentRange(const std::string& text) {
    ContentRange range;
    const int fields = std::sscanf(text.c_str(), "bytes %lld-%lld/%lld", &range.first, &range.last,
                                   &range.complete);
    if (fields < 2 || range.first < 0 || range.last < range.first)
        return std::nullopt;
    if (fields == 2)
        range.complete = 0;
    else if (range.last >= range.complete)
        return std::nullopt;
    return range;
}

// "bytes */<complete>", as a 416 answer states the file's length.
std::optional<std::int64_t> parseUnsatisfiedRange(const std::string& text) {
    long long complete = 0;
    if (std::sscanf(text.c_str(), "bytes */%lld", &complete) != 1 || complete < 0)
        return std::nullopt;
    return complete;
}

} // namespace

std::size_t AnswerSink::write(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<AnswerSink*>(target);
    if (sink->body.size() + size * count > HttpClient::kMaxAnswerBytes) {
        sink->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    sink->body.append(data, size * count);
    return size * count;
}

std::string answerTooLargeText() {
    return "Answer larger than " + std::to_string(HttpClient::kMaxAnswerBytes) + " bytes refused";
}

std::string fileTooLargeText(std::int64_t limit) {
    return "File larger than the expected " + std::to_string(limit) + " bytes";
}

int lastWriteErrno() {
    return errno != 0 ? errno : EIO;
}

std::size_t FileSink::write(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<FileSink*>(target);
    if (sink->limit && sink->position + static_cast<std::int64_t>(size * count) > *sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    sink->position += static_cast<std::int64_t>(size * count);
    // A short count makes libcurl end the transfer with a write error.
    errno = 0;
    const std::size_t done = std::fwrite(data, 1, size * count, sink->file);
    if (done != size * count) {
        sink->writeErrno = lastWriteErrno();
        return done;
    }
    if (sink->written)
        sink->written(data, done);
    return done;
}

std::optional<std::string> responseHeader(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return std::nullopt;
    return std::string(header->value);
}

std::int64_t lengthOf(std::FILE* file) {
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

PartSink::PartSink(CURL* easy, std::FILE* file, std::int64_t kept, std::string url,
                   std::optional<std::int64_t> limit, std::optional<std::int64_t> fileSize,
                   Callbacks callbacks)
    : m_easy(easy)
    , m_file(file)
    , m_kept(kept)
    , m_url(std::move(url))
    , m_limit(limit)
    , m_fileSize(fileSize)
    , m_callbacks(std::move(callbacks)) {}

std::size_t PartSink::write(char* data, std::size_t size, std::size_t count, void* target) {
    return static_cast<PartSink*>(target)->take(data, size * count);
}

std::size_t PartSink::take(const char* data, std::size_t size) {
    if (!m_started && !start())
        return 0; // ends the transfer with a write error
    if (m_discarding)
        return size;
    if (exceedsLimit(m_position + static_cast<std::int64_t>(size)))
        return 0;
    m_wroteAny = true;
    errno = 0;
    if (std::fwrite(data, 1, size, m_file) != size) {
        m_writeFailed = true;
        m_writeErrno = lastWriteErrno();
        return 0;
    }
    m_position += static_cast<std::int64_t>(size);
    if (m_callbacks.written)
        m_callbacks.written(data, size);
    if (m_callbacks.progress)
        m_callbacks.progress(m_position, m_fullLength);
    return size;
}

bool PartSink::start() {
    m_started = true;
    const std::int32_t status = statusCode();
    if (status == 416)
        m_unsatisfiableLength =
            parseUnsatisfiedRange(responseHeader(m_easy, "Content-Range").value_or(""));
    if (status < 200 || status > 299) {
        m_discarding = true; // an error page is no part of the file
        return true;
    }
    const bool placed =
        (status == 206 ? continueKept() : replaceKept()) && !exceedsLimit(m_fullLength);
    if (placed && m_callbacks.bodyStarts)
        m_callbacks.bodyStarts(m_position, m_fullLength);
    return placed;
}

// The range asked is "<kept>-": the answer must hold exactly the rest of the file, of the
// file's own length when that is known.
bool PartSink::continueKept() {
    const std::string header = responseHeader(m_easy, "Content-Range").value_or("");
    const std::optional<ContentRange> range = parseContentRange(header);
    const bool known = range && range->complete > 0;
    if (!range || range->first != m_kept || (known && range->last != range->complete - 1) ||
        (known && m_fileSize && range->complete != *m_fileSize)) {
        // Not the rest of this file: what is kept cannot be trusted to fit either, so the
        // next attempt starts over.
        refuse("Range answer does not continue the file: Content-Range " + header,
               TransportFailure::Interrupted);
        return false;
    }
    m_position = m_kept;
    m_fullLength = range->complete;
    return true;
}

bool PartSink::replaceKept() {
    const std::int64_t length = identityLength();
    if (m_kept > 0 && m_fileSize && length > 0 && length != *m_fileSize) {
        // Most likely the asked bytes under the wrong status: written as the whole file, they
        // would only fail its check once they are all in. The next attempt asks for the whole.
        refuse("Range request answered with 200 and " + std::to_string(length) +
                   " bytes, not the whole file of " + std::to_string(*m_fileSize),
               TransportFailure::Other);
        return false;
    }
    if (m_kept > 0)
        spdlog::info("Server sent the whole file for {}; downloading it from the start", m_url);
    if (!truncate())
        return false;
    m_position = 0;
    m_fullLength = length;
    return true;
}

// A file that outgrows its limit is no use, not even as a head start for the next try.
bool PartSink::exceedsLimit(std::int64_t length) {
    if (!m_limit || length <= *m_limit)
        return false;
    refuse(fileTooLargeText(*m_limit), TransportFailure::Other);
    return true;
}

void PartSink::refuse(std::string why, TransportFailure kind) {
    m_refusal = std::move(why);
    m_refusalKind = kind;
    truncate();
}

// Empties the file. Bytes still in the stream's buffer go first, or closing the file would
// write them back as its beginning. An empty file is left alone: on some file systems (ext4)
// a truncation makes closing the file start its write-back at once.
bool PartSink::truncate() {
    if (m_kept == 0 && !m_wroteAny)
        return true;
    errno = 0;
    if (std::fflush(m_file) == 0 && ::ftruncate(::fileno(m_file), 0) == 0)
        return true;
    m_writeFailed = true;
    m_writeErrno = lastWriteErrno();
    return false;
}

// The body's announced length, when it is the file's own: a compressed body's is not.
std::int64_t PartSink::identityLength() const {
    if (responseHeader(m_easy, "Content-Encoding"))
        return 0;
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<std::int64_t>(length) : 0;
}

std::int32_t PartSink::statusCode() const {
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<std::int32_t>(status);
}

} // namespace orv::network
