#include "network/TransferEngine.h"

#include "network/OneShot.h"

#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

namespace orv::network {

namespace {

// How often the engine looks for stalled transfers while the network is silent.
constexpr std::chrono::milliseconds kWatchInterval{50};
// The longest sleep without a reason to wake: libcurl's own timers are due at the latest then.
constexpr int kIdleWaitMs = 1000;
// Connections kept open for later transfers, over every server.
constexpr long kMaxCachedConnections = 32;
// Streams one HTTP/2 connection may carry at once; the batches ask for fewer.
constexpr long kMaxStreamsPerConnection = 100;

TransferEngine* g_engine = nullptr;

} // namespace

TransferEngine& TransferEngine::instance() {
    // Made once and never destroyed while the program runs; ended at exit before OpenSSL cleans
    // up (the handler is registered after libcurl's initialisation, so it runs first), because a
    // kept TLS connection must be closed while its library still stands.
    static TransferEngine* engine = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        g_engine = new TransferEngine();
        std::atexit([] { g_engine->stopThread(); });
        return g_engine;
    }();
    return *engine;
}

TransferEngine::TransferEngine()
    : m_multi(curl_multi_init()) {
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    curl_multi_setopt(m_multi, CURLMOPT_MAX_CONCURRENT_STREAMS, kMaxStreamsPerConnection);
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
}

TransferEngine::~TransferEngine() {
    stopThread();
}

void TransferEngine::stopThread() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_quit)
            return;
        m_quit = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

bool TransferEngine::onEngineThread() const {
    return std::this_thread::get_id() == m_threadId;
}

void TransferEngine::wake() {
    curl_multi_wakeup(m_multi);
}

void TransferEngine::start(CURL* easy, std::stop_token stop, StallWatch* stall, Completion done,
                           ProtocolKnown protocolKnown) {
    NewTransfer transfer{easy, {}};
    transfer.active.protocolKnown = std::move(protocolKnown);
    transfer.active.stop = std::move(stop);
    transfer.active.stall = stall && stall->enabled() ? stall : nullptr;
    transfer.active.done = std::move(done);
    {
        const std::lock_guard lock(m_mutex);
        m_newTransfers.push_back(std::move(transfer));
    }
    wake();
}

CURLcode TransferEngine::perform(CURL* easy, const std::stop_token& stop, StallWatch* stall,
                                 Ending& ending) {
    if (onEngineThread()) {
        spdlog::error("A blocking transfer was started on the transfer engine's own thread");
        return CURLE_FAILED_INIT;
    }
    OneShot<std::pair<CURLcode, Ending>> ended;
    start(easy, stop, stall, [&ended](CURLcode code, Ending how) { ended.set({code, how}); });
    const auto [code, how] = ended.wait();
    ending = how;
    return code;
}

void TransferEngine::after(std::chrono::milliseconds delay, std::stop_token stop,
                           std::function<void(bool)> action) {
    Timer timer{Clock::now() + delay, std::move(stop), nullptr, std::move(action)};
    {
        const std::lock_guard lock(m_mutex);
        m_newTimers.push_back(std::move(timer));
    }
    wake();
}

void TransferEngine::post(std::function<void()> action) {
    {
        const std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(action));
    }
    wake();
}

void TransferEngine::run() {
    std::vector<NewTransfer> transfers;
    std::vector<Timer> timers;
    std::vector<std::function<void()>> posted;
    while (takeQueued(transfers, timers, posted)) {
        for (NewTransfer& transfer : transfers)
            add(std::move(transfer));
        for (Timer& timer : timers) {
            if (timer.stop.stop_possible())
                timer.wake =
                    std::make_unique<std::stop_callback<Waker>>(timer.stop, Waker{m_multi});
            m_timers.push_back(std::move(timer));
        }
        for (std::function<void()>& action : posted)
            action();
        transfers.clear();
        timers.clear();
        posted.clear();

        int running = 0;
        curl_multi_perform(m_multi, &running);
        finishDone();
        tellProtocols();
        const Clock::time_point now = Clock::now();
        endWatched(now);
        runTimers(now);
        {
            const std::lock_guard lock(m_mutex);
            if (!m_newTransfers.empty() || !m_newTimers.empty() || !m_posted.empty())
                continue; // queued by a callback just now
        }
        curl_multi_poll(m_multi, nullptr, 0, waitMs(Clock::now()), nullptr);
    }
    for (auto& [easy, active] : m_active)
        curl_multi_remove_handle(m_multi, easy);
    m_active.clear();
    curl_multi_cleanup(m_multi);
}

bool TransferEngine::takeQueued(std::vector<NewTransfer>& transfers, std::vector<Timer>& timers,
                                std::vector<std::function<void()>>& posted) {
    const std::lock_guard lock(m_mutex);
    if (m_quit)
        return false;
    transfers.swap(m_newTransfers);
    timers.swap(m_newTimers);
    posted.swap(m_posted);
    return true;
}

void TransferEngine::add(NewTransfer transfer) {
    if (transfer.active.stop.stop_requested()) {
        transfer.active.done(CURLE_ABORTED_BY_CALLBACK, Ending::Cancelled);
        return;
    }
    if (curl_multi_add_handle(m_multi, transfer.easy) != CURLM_OK) {
        transfer.active.done(CURLE_FAILED_INIT, Ending::ByLibrary);
        return;
    }
    Active& active = m_active[transfer.easy] = std::move(transfer.active);
    if (active.stop.stop_possible())
        active.wake = std::make_unique<std::stop_callback<Waker>>(active.stop, Waker{m_multi});
}

void TransferEngine::finishDone() {
    int pending = 0;
    std::vector<std::pair<CURL*, CURLcode>> done;
    while (const CURLMsg* message = curl_multi_info_read(m_multi, &pending)) {
        if (message->msg == CURLMSG_DONE)
            done.emplace_back(message->easy_handle, message->data.result);
    }
    for (const auto& [easy, code] : done)
        end(easy, code, Ending::ByLibrary);
}

// Transfers whose stop was requested end at every pass; stalls are looked for every
// kWatchInterval, which is soon enough and spares reading every transfer's count each time.
void TransferEngine::endWatched(Clock::time_point now) {
    const bool watchStalls = now - m_lastWatch >= kWatchInterval;
    if (watchStalls)
        m_lastWatch = now;
    std::vector<std::pair<CURL*, Ending>> ended;
    for (auto& [easy, active] : m_active) {
        if (active.stop.stop_requested())
            ended.emplace_back(easy, Ending::Cancelled);
        else if (watchStalls && active.stall &&
                 active.stall->stalled(receivedSoFar(easy, active), now))
            ended.emplace_back(easy, Ending::Stalled);
    }
    for (const auto& [easy, ending] : ended) {
        end(easy,
            ending == Ending::Cancelled ? CURLE_ABORTED_BY_CALLBACK : CURLE_OPERATION_TIMEDOUT,
            ending);
    }
}

void TransferEngine::end(CURL* easy, CURLcode code, Ending ending) {
    const auto found = m_active.find(easy);
    if (found == m_active.end())
        return;
    curl_multi_remove_handle(m_multi, easy);
    Completion done = std::move(found->second.done);
    ProtocolKnown protocolKnown = std::move(found->second.protocolKnown);
    m_active.erase(found);
    if (protocolKnown && code == CURLE_OK) {
        long version = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
        protocolKnown(version == CURL_HTTP_VERSION_2_0);
    }
    done(code, ending);
}

// A transfer that waits to learn how a new connection speaks is told as soon as the TLS
// handshake has agreed on it, a round trip before the first answer: a batch then starts its
// other files on that connection at once, as the curl tool does.
void TransferEngine::tellProtocols() {
    std::vector<std::pair<ProtocolKnown, bool>> known;
    for (auto& [easy, active] : m_active) {
        if (!active.protocolKnown)
            continue;
        const curl_tlssessioninfo* session = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
            session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
            continue;
        const SSL* ssl = static_cast<const SSL*>(session->internals);
        if (!SSL_is_init_finished(ssl))
            continue;
        const unsigned char* protocol = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl, &protocol, &length);
        const bool multiplexes = length == 2 && protocol[0] == 'h' && protocol[1] == '2';
        known.emplace_back(std::move(active.protocolKnown), multiplexes);
        active.protocolKnown = nullptr;
    }
    for (auto& [tell, multiplexes] : known)
        tell(multiplexes);
}

void TransferEngine::runTimers(Clock::time_point now) {
    std::vector<Timer> due;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->due <= now || it->stop.stop_requested()) {
            due.push_back(std::move(*it));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    for (Timer& timer : due) {
        timer.wake.reset();
        timer.action(!timer.stop.stop_requested());
    }
}

int TransferEngine::waitMs(Clock::time_point now) const {
    auto wait = std::chrono::milliseconds(kIdleWaitMs);
    for (const auto& [easy, active] : m_active) {
        if (active.stall) {
            wait = kWatchInterval;
            break;
        }
    }
    for (const Timer& timer : m_timers) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(timer.due - now, Clock::duration{}));
        wait = std::min(wait, left);
    }
    return static_cast<int>(wait.count());
}

// libcurl's count starts again with every request of a redirect chain; this one does not.
std::int64_t TransferEngine::receivedSoFar(CURL* easy, Active& active) const {
    curl_off_t current = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &current);
    active.received += current >= active.lastCount ? current - active.lastCount : current;
    active.lastCount = current;
    return active.received;
}

} // namespace orv::network
