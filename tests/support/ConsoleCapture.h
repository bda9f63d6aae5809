#pragma once

#include <string>

namespace orv::test {

// Sends everything the process writes to its standard output and error into a private file for
// as long as it lives (or until finish()), so a test can check what a player's console would
// have shown: spdlog's console sink, Qt's messages, stray prints alike.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    bool isCapturing() const { return m_file >= 0; }
    // Gives the console back; returns everything written meanwhile.
    std::string finish();

private:
    int m_file = -1;
    int m_savedOut = -1;
    int m_savedErr = -1;
    std::string m_text;
};

} // namespace orv::test
