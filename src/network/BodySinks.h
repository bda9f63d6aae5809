#pragma once

#include "network/HttpClient.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace orv::network {

// Where the bodies of answers go, as libcurl write callbacks: an API answer into memory, a
// download into a file, a resumable download into its partial file.

// Collects an API answer in memory, up to HttpClient::kMaxAnswerBytes.
struct AnswerSink {
    std::string& body;
    bool tooLarge = false;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* target);
};

struct FileSink {
    std::FILE* file;
    const WrittenCallback& written;
    std::optional<std::int64_t> limit;
    std::int64_t position = 0;
    bool tooLarge = false;
    int writeErrno = 0; // of the write that failed; 0: none did

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* target);
};

std::string answerTooLargeText();
std::string fileTooLargeText(std::int64_t limit);
// The errno of a failed write, never 0: a short count without one is still a failed write.
int lastWriteErrno();
std::optional<std::string> responseHeader(CURL* easy, const char* name);
std::int64_t lengthOf(std::FILE* file);

// The writer of a resumable download. It decides at the first block of the final answer where
// the body belongs: after the bytes kept when the server honoured the range, in place of them
// when it sent the whole file, and nowhere when the answer is an error page. An answer that
// cannot be the file it continues or replaces (a range other than the one asked, a file of
// another length than the one expected) is refused before any of its bytes is written, and what
// was kept is dropped: the server's idea of the file cannot be trusted to fit it.
class PartSink {
public:
    struct Callbacks {
        ProgressCallback progress;
        WrittenCallback written;
        BodyStartCallback bodyStarts;
    };

    // `fileSize`: the file's exact length when the caller knows it.
    PartSink(CURL* easy, std::FILE* file, std::int64_t kept, std::string url,
             std::optional<std::int64_t> limit, std::optional<std::int64_t> fileSize,
             Callbacks callbacks);

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* target);

    // For an answer without a body, which never reached write(): the file must still end up as
    // that answer says. False when it cannot.
    bool settle() { return m_started || start(); }

    // Why the sink refused the answer, empty unless it did, and what kind of failure that is.
    const std::string& refusal() const { return m_refusal; }
    TransportFailure refusalKind() const { return m_refusalKind; }
    // The file's length as a 416 answer states it ("bytes */<length>"); empty for any other
    // answer, or one without it.
    std::optional<std::int64_t> unsatisfiableLength() const { return m_unsatisfiableLength; }
    bool writeFailed() const { return m_writeFailed; }
    int writeErrno() const { return m_writeErrno; }

private:
    std::size_t take(const char* data, std::size_t size);
    bool start();
    bool continueKept();
    bool replaceKept();
    bool exceedsLimit(std::int64_t length);
    void refuse(std::string why, TransportFailure kind);
    bool truncate();
    std::int64_t identityLength() const;
    std::int32_t statusCode() const;

    CURL* m_easy;
    std::FILE* m_file;
    std::int64_t m_kept;
    std::string m_url;
    std::optional<std::int64_t> m_limit;
    std::optional<std::int64_t> m_fileSize;
    Callbacks m_callbacks;
    bool m_started = false;
    bool m_discarding = false;
    bool m_writeFailed = false;
    int m_writeErrno = 0;
    bool m_wroteAny = false;
    std::int64_t m_position = 0;
    std::int64_t m_fullLength = 0;
    std::optional<std::int64_t> m_unsatisfiableLength;
    std::string m_refusal;
    TransportFailure m_refusalKind = TransportFailure::None;
};

} // namespace orv::network
