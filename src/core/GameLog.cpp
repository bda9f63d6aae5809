/*
 * Writes each game run's output to its own file, named from the server id and the local start time
 * plus a same-second counter. open() checks the id, creates the folder, prunes that server's
 * oldest runs through runFiles (ordered by the parsed stamp and counter), then claims a fresh name
 * exclusively. writeHeader, writeLine and writeFooter go straight to the descriptor with plain
 * write calls, and close() drops both the descriptor and the path. A failed write discards the
 * descriptor but keeps m_path.
 */
#include "core/GameLog.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace orv::core {

namespace fs = std::filesystem;
using platform::utf8Path;
using platform::utf8String;

namespace {

// A '0' marks a place that must hold a digit; every other character must match literally. Its
// length is also the stamp's length in runKey.
constexpr std::string_view kStampShape = "0000-00-00_00-00-00";
constexpr std::string_view kExtension = ".log";
// Past this many names taken in one second, open() gives up.
constexpr int kMaxSameSecondRuns = 1000;

// A server id becomes part of a file name; one that could reach another folder is refused.
bool isPlainName(const std::string& id) {
    if (id.empty() || id == "." || id == "..")
        return false;
    // The view's length of 3 keeps the NUL as a searched character; a plain literal would end
    // before it.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string stampOf(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d_%H-%M-%S", &local);
    // The fields are fixed-width, zero-padded and most significant first, so string order is time
    // order.
    return text.data();
}

// With the offset from UTC, so a file sent in from another time zone still reads right.
std::string timeOf(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 48> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S %z", &local);
    return text.data();
}

std::string twoDigits(long long value) {
    // Pads only below 10: 4 gives "04". Minutes and seconds here are 0 to 59.
    return (value < 10 ? "0" : "") + std::to_string(value);
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Where a run sorts among its server's runs: its start stamp, then its same-second number.
// Nothing for a name that is not exactly one of that server's run files.
std::optional<std::pair<std::string, long>> runKey(const std::string& name,
                                                   const std::string& serverId) {
    const std::string prefix = serverId + "_";
    // The length check guarantees the stamp substrings below stay in range.
    if (name.size() < prefix.size() + kStampShape.size() + kExtension.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
        return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(
        prefix.size(), name.size() - prefix.size() - kExtension.size());
    const std::string_view stamp = rest.substr(0, kStampShape.size());
    // Each digit place needs a digit, and each separator place needs exactly that separator. A
    // longer server id that only starts with this one fails here, because its next character is
    // not a digit.
    for (std::size_t i = 0; i < kStampShape.size(); ++i) {
        const bool digitWanted = kStampShape[i] == '0';
        const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
        if (digit != digitWanted || (!digitWanted && stamp[i] != kStampShape[i]))
            return std::nullopt;
    }
    const std::string_view suffix = rest.substr(kStampShape.size());
    // A bare stamp is the first run and counts as 1, so it sorts before the "_2" file of the same
    // second.
    if (suffix.empty())
        return std::make_pair(std::string(stamp), 1L);
    const std::string_view number = suffix.substr(1);
    // The six-digit cap keeps std::stol within range.
    if (suffix[0] != '_' || !allDigits(number) || number.size() > 6)
        return std::nullopt;
    return std::make_pair(std::string(stamp), std::stol(std::string(number)));
}

} // namespace

GameLog::GameLog() = default;

GameLog::~GameLog() = default;

void GameLog::close() {
    m_file.reset();
    m_path.clear();
}

std::vector<fs::path> GameLog::runFiles(const fs::path& folder, const std::string& serverId) {
    std::vector<std::pair<std::pair<std::string, long>, fs::path>> runs;
    std::error_code ec;
    // An unreadable folder, or an error partway through, simply ends the listing with what was
    // found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Entries whose type cannot be read are skipped rather than treated as errors.
        if (!it->is_regular_file(typeError))
            continue;
        if (auto key = runKey(utf8String(it->path().filename()), serverId))
            runs.emplace_back(std::move(*key), it->path());
    }
    // The counter is compared as a number, so "_10" sorts after "_9".
    std::sort(runs.begin(), runs.end());
    std::vector<fs::path> files;
    for (auto& run : runs)
        files.push_back(std::move(run.second));
    return files;
}

void GameLog::removeOldRuns(const fs::path& folder, const std::string& serverId) const {
    const std::vector<fs::path> files = runFiles(folder, serverId);
    if (files.size() < kKeptRuns)
        return;
    // The run about to start is one of the kept ones.
    const std::size_t excess = files.size() - (kKeptRuns - 1);
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ec;
        fs::remove(files[i], ec);
        if (ec)
            spdlog::warn("Cannot remove old game log {}: {}", utf8String(files[i]), ec.message());
    }
}

bool GameLog::open(const fs::path& folder, const std::string& serverId, std::time_t when) {
    // Cleared first, so any failure below leaves isOpen() false and path() empty.
    m_file.reset();
    m_path.clear();
    if (!isPlainName(serverId)) {
        spdlog::warn("The game's output is not kept: server id \"{}\" cannot name a file",
                     serverId);
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        spdlog::warn("Cannot keep the game's output in {}: {}", utf8String(folder), ec.message());
        return false;
    }
    // Pruning happens before the new file exists, so it is never counted or removed. A file that
    // cannot be removed is only warned about.
    removeOldRuns(folder, serverId);

    const std::string base = serverId + "_" + stampOf(when);
    for (int run = 1; run <= kMaxSameSecondRuns; ++run) {
        const std::string name =
            base + (run == 1 ? std::string() : "_" + std::to_string(run)) + std::string(kExtension);
        const fs::path path = folder / utf8Path(name);
        // Exclusive: a run started in the same second must never write over this one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Saved at once, before any later call can overwrite errno.
        const int openError = errno;
        if (fd >= 0) {
            m_file = std::make_unique<platform::FileDescriptor>(fd);
            m_path = path;
            return true;
        }
        // Only a taken name moves on to the next counter; any other error ends the attempt.
        if (openError != EEXIST) {
            spdlog::warn("Cannot keep the game's output in {}: {}", utf8String(path),
                         std::strerror(openError));
            return false;
        }
    }
    spdlog::warn("Cannot keep the game's output in {}: too many runs in one second",
                 utf8String(folder));
    return false;
}

void GameLog::writeHeader(const Start& start) {
    const std::string javaVersion =
        start.javaVersion > 0 ? " (Java " + std::to_string(start.javaVersion) + ")" : "";
    // The name is shown only when it adds something beyond the id.
    const std::string serverName = start.serverName.empty() || start.serverName == start.serverId
                                       ? ""
                                       : " (" + start.serverName + ")";
    writeLine("# OrvLauncher game log");
    writeLine("# Started:  " + timeOf(start.when));
    writeLine("# Server:   " + start.serverId + serverName);
    writeLine("# Java:     " + start.javaPath + javaVersion);
    writeLine("# Folder:   " + start.workingDir);
    writeLine("# Command:  " + start.commandLine);
    writeLine(kRule);
}

void GameLog::writeFooter(const End& end) {
    writeLine(kRule);
    writeLine("# Ended:    " + timeOf(end.when));
    writeLine("# Result:   " + end.result);
    writeLine("# Ran for:  " + durationText(end.ran));
}

std::string GameLog::durationText(std::chrono::seconds ran) {
    // Negative durations clamp to 0. For example, 3725 s gives 1 h, 2 min, 5 s, written as "1 h 02
    // min 05 s"; 184 s gives "3 min 04 s".
    const long long total = std::max<long long>(ran.count(), 0);
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    if (hours > 0)
        return std::to_string(hours) + " h " + twoDigits(minutes) + " min " + twoDigits(seconds) +
               " s";
    if (minutes > 0)
        return std::to_string(minutes) + " min " + twoDigits(seconds) + " s";
    return std::to_string(seconds) + " s";
}

void GameLog::writeLine(std::string_view line) {
    // Without a file, the line is dropped silently.
    if (m_file == nullptr)
        return;
    std::string text(line);
    text += '\n';
    std::string_view left = text;
    // Loops until the whole line is written, since write may take only part of it; an interrupted
    // call is retried.
    while (!left.empty()) {
        const ssize_t written = ::write(m_file->get(), left.data(), left.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure so the loop cannot spin. The descriptor is
        // dropped so later lines are discarded without another warning.
        if (written <= 0) {
            spdlog::warn("Cannot write the game's output to {}: {}", utf8String(m_path),
                         written < 0 ? std::strerror(errno) : "nothing written");
            m_file.reset();
            return;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace orv::core
