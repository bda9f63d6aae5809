/*
 * Moves the process's stdout and stderr onto an unnamed temporary file, then puts them back in
 * finish(), reads the captured text and echoes it to stderr.
 */
#include "support/ConsoleCapture.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orv::test {

namespace {

void flushEverything() {
    spdlog::default_logger()->flush();
    std::fflush(nullptr);
}

} // namespace

ConsoleCapture::ConsoleCapture() {
    char name[] = "/tmp/orv-console-XXXXXX";
    m_file = ::mkstemp(name);
    if (m_file < 0)
        return;
    ::unlink(name);
    // Flushed first, so output buffered before the capture still reaches the real console.
    flushEverything();
    m_savedOut = ::dup(STDOUT_FILENO);
    m_savedErr = ::dup(STDERR_FILENO);
    ::dup2(m_file, STDOUT_FILENO);
    ::dup2(m_file, STDERR_FILENO);
}

ConsoleCapture::~ConsoleCapture() {
    finish();
}

std::string ConsoleCapture::finish() {
    // Also the path taken by a repeat call, because finish sets m_file to -1 after its first run
    // and then only returns the text.
    if (m_file < 0)
        return m_text;
    flushEverything();
    ::dup2(m_savedOut, STDOUT_FILENO);
    ::dup2(m_savedErr, STDERR_FILENO);
    ::close(m_savedOut);
    ::close(m_savedErr);
    char buffer[4096];
    ::lseek(m_file, 0, SEEK_SET);
    for (ssize_t count; (count = ::read(m_file, buffer, sizeof buffer)) > 0;)
        m_text.append(buffer, static_cast<std::size_t>(count));
    ::close(m_file);
    m_file = -1;
    // Shown after all, so a failing test still has its log.
    std::fwrite(m_text.data(), 1, m_text.size(), stderr);
    return m_text;
}

} // namespace orv::test
