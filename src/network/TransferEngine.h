#pragma once

#include "network/StallWatch.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orv::network {

// How a transfer driven by the engine ended when libcurl did not end it itself.
enum class Ending { ByLibrary, Cancelled, Stalled };

// Every transfer of the launcher runs here: one libcurl multi handle driven by one thread. The
// multi handle keeps the open connections for whatever transfer comes next, API exchanges and
// downloads alike, so a Play pays for one TLS handshake per server; over HTTP/2 (offered to
// https servers through ALPN) many transfers share one connection at once, and over HTTP/1.1
// each connection carries one transfer at a time and is kept for the next.
// Callbacks run on the engine's thread and must not block on the engine.
class TransferEngine {
public:
    // (how libcurl ended it, or CURLE_ABORTED_BY_CALLBACK / CURLE_OPERATION_TIMEDOUT for a
    // cancelled or stalled one; which of those it was)
    using Completion = std::function<void(CURLcode code, Ending ending)>;
    // Whether the transfer's connection multiplexes (HTTP/2 agreed in the TLS handshake); told
    // at most once, as soon as the handshake is done (before the answer), or at the successful
    // end of a transfer that never had one.
    using ProtocolKnown = std::function<void(bool multiplexes)>;

    static TransferEngine& instance();

    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // Runs `easy` (configured, not yet started); `done` is called once it has ended and left the
    // multi handle. Once `stop` is requested the transfer ends at once; with a `stall` watch (which
    // must outlive the transfer) it also ends once it stalls, even while the peer sends nothing.
    // Any thread.
    void start(CURL* easy, std::stop_token stop, StallWatch* stall, Completion done,
               ProtocolKnown protocolKnown = {});
    // start() for a thread that waits for the end: blocks until `easy` has ended. Never on the
    // engine's thread.
    CURLcode perform(CURL* easy, const std::stop_token& stop, StallWatch* stall, Ending& ending);
    // Calls `action(true)` on the engine's thread once `delay` has passed, or `action(false)` as
    // soon as `stop` is requested before. Any thread.
    void after(std::chrono::milliseconds delay, std::stop_token stop,
               std::function<void(bool elapsed)> action);
    // Calls `action` on the engine's thread, after what is queued before it. Any thread.
    void post(std::function<void()> action);
    bool onEngineThread() const;

private:
    TransferEngine();
    ~TransferEngine();

    using Clock = std::chrono::steady_clock;
    struct Waker {
        CURLM* multi;
        void operator()() const { curl_multi_wakeup(multi); }
    };
    struct Active {
        std::stop_token stop;
        std::unique_ptr<std::stop_callback<Waker>> wake;
        StallWatch* stall = nullptr;
        Completion done;
        ProtocolKnown protocolKnown;
        std::int64_t received = 0;
        curl_off_t lastCount = 0;
    };
    struct Timer {
        Clock::time_point due;
        std::stop_token stop;
        std::unique_ptr<std::stop_callback<Waker>> wake;
        std::function<void(bool)> action;
    };
    struct NewTransfer {
        CURL* easy;
        Active active;
    };

    void run();
    void stopThread();
    // Takes what other threads queued; false once the engine is to end.
    bool takeQueued(std::vector<NewTransfer>& transfers, std::vector<Timer>& timers,
                    std::vector<std::function<void()>>& posted);
    void add(NewTransfer transfer);
    void finishDone();
    void endWatched(Clock::time_point now);
    void tellProtocols();
    void end(CURL* easy, CURLcode code, Ending ending);
    void runTimers(Clock::time_point now);
    int waitMs(Clock::time_point now) const;
    std::int64_t receivedSoFar(CURL* easy, Active& active) const;
    void wake();

    CURLM* m_multi = nullptr;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::unordered_map<CURL*, Active> m_active; // engine thread only
    std::vector<Timer> m_timers;                // engine thread only
    Clock::time_point m_lastWatch;

    std::mutex m_mutex; // guards what follows
    std::vector<NewTransfer> m_newTransfers;
    std::vector<Timer> m_newTimers;
    std::vector<std::function<void()>> m_posted;
    bool m_quit = false;
};

} // namespace orv::network
