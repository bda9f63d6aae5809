/*
 * Asks a game server what it runs and how many play, through the game's status exchange. query
 * computes one deadline from its limit and resolves the address. A numeric address is used
 * directly; otherwise an optional SRV lookup and then getaddrinfo run on a detached thread. query
 * then connects to each resolved address in turn, sends the handshake with an empty status
 * request, reads one length-bounded packet and parses its JSON into a ServerStatus, then measures
 * a ping. Every wait honours that deadline and the stop token, in 50 ms slices. Failures are
 * returned in status.error rather than thrown.
 */
#include "network/ServerStatusClient.h"

#include "models/JsonValue.h"
#include "network/StatusPacket.h"
#include "platform/FileDescriptor.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace orv::network {

namespace {

using Clock = std::chrono::steady_clock;
using models::Error;
using models::ErrorCode;

// The handshake's protocol version for a client that only asks what the server runs.
constexpr std::int32_t kStatusProtocol = -1;
// The status packet holds its id and the JSON's length in front of the JSON itself.
constexpr std::int32_t kMaxPacketBytes =
    static_cast<std::int32_t>(ServerStatusClient::kMaxStatusBytes) + 16;
// Waits are cut into slices so that a stop request is noticed soon.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

// Every error's subject is the address as host:port, such as "example.org:25565".
Error fail(ErrorCode code, std::string detail, const ServerAddress& address) {
    return Error::make(code, std::move(detail), address.toString());
}

// --- Building and reading packets --------------------------------------------------------------

void appendVarInt(std::string& out, std::int32_t value) {
    // The cast keeps the value's bit pattern, so negative numbers such as kStatusProtocol can be
    // encoded too.
    out += StatusPacket::varInt(static_cast<std::uint32_t>(value));
}

std::string packet(const std::string& body) {
    return StatusPacket::frame(body);
}

// The body is packet id 0, the protocol version, the host as a length-prefixed string counted in
// bytes, the port as two big-endian bytes, and the next state. The host is the one typed, even
// when an SRV record redirected the connection.
std::string handshakePacket(const ServerAddress& address) {
    std::string body;
    appendVarInt(body, 0x00);
    appendVarInt(body, kStatusProtocol);
    appendVarInt(body, static_cast<std::int32_t>(address.host.size()));
    body += address.host;
    body.push_back(static_cast<char>(address.port >> 8));
    body.push_back(static_cast<char>(address.port & 0xff));
    appendVarInt(body, 1); // next state: status
    return packet(body);
}

// Packet id 1 followed by the payload's eight bytes, most significant first; the server is
// expected to echo them back.
std::string pingPacket(std::uint64_t payload) {
    std::string body(1, '\x01');
    for (int shift = 56; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>((payload >> shift) & 0xff));
    return packet(body);
}

// Reads the parts of a packet already received whole.
class PacketReader {
public:
    explicit PacketReader(std::string_view data)
        : m_data(data) {}

    // Seven bits per byte, least significant group first. The bytes 0xAC 0x02 give 0x2C | 2 << 7 =
    // 300. The result is nothing when the data ends mid-number or a fifth byte still sets its
    // continuation bit.
    std::optional<std::int32_t> varInt() {
        std::uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            if (m_pos >= m_data.size())
                return std::nullopt;
            const auto byte = static_cast<unsigned char>(m_data[m_pos++]);
            value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0)
                return static_cast<std::int32_t>(value);
        }
        return std::nullopt;
    }

    // A length-prefixed string that must lie within the packet and within `maxBytes`.
    std::optional<std::string> string(std::size_t maxBytes) {
        // The length is checked against both limits before substr, so the copy never runs past the
        // packet. A negative length is refused.
        const auto length = varInt();
        if (!length || *length < 0 || static_cast<std::size_t>(*length) > maxBytes ||
            static_cast<std::size_t>(*length) > m_data.size() - m_pos)
            return std::nullopt;
        std::string text(m_data.substr(m_pos, static_cast<std::size_t>(*length)));
        m_pos += text.size();
        return text;
    }

    std::optional<std::uint64_t> long64() {
        // Big-endian, the mirror of pingPacket.
        if (m_data.size() - m_pos < 8)
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_data[m_pos++]);
        return value;
    }

    bool atEnd() const { return m_pos == m_data.size(); }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

// --- The connection ---------------------------------------------------------------------------

// A non-blocking socket whose every wait ends at one deadline or on a stop request.
class Connection {
public:
    // The address is kept by reference, so it must outlive the connection.
    Connection(const ServerAddress& address, Clock::time_point deadline,
               const std::stop_token& stop)
        : m_address(address)
        , m_deadline(deadline)
        , m_stop(stop) {}

    // Addresses are tried in order, and the first success wins. A timeout or a stop ends the loop
    // at once, because the same deadline and token govern every later try. Otherwise the last
    // address's error is returned, and an empty list yields "no address to connect to".
    Error connect(const std::vector<sockaddr_storage>& targets) {
        Error last = fail(ErrorCode::NoConnection, "no address to connect to", m_address);
        for (const sockaddr_storage& target : targets) {
            last = connectTo(target);
            if (!last.isError() || last.code == ErrorCode::TimedOut ||
                last.code == ErrorCode::Cancelled)
                return last;
        }
        return last;
    }

    // Sending loops until every byte is out, waiting for writability before each send.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a signal.
    Error send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            if (Error error = waitFor(POLLOUT, "sending"); error.isError())
                return error;
            const ssize_t n =
                ::send(m_fd->get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n < 0)
                return broken("sending", errno);
            sent += static_cast<std::size_t>(n);
        }
        return {};
    }

    // One packet's body, after its length was found sane.
    Error readPacket(std::string& body) {
        // readLength bounds the length before any byte of the body is read, so the body never
        // exceeds kMaxPacketBytes.
        std::int32_t length = 0;
        if (Error error = readLength(length); error.isError())
            return error;
        body.clear();
        while (body.size() < static_cast<std::size_t>(length)) {
            unsigned char byte = 0;
            if (Error error = readByte(byte); error.isError())
                return error;
            body.push_back(static_cast<char>(byte));
        }
        return {};
    }

private:
    Error connectTo(const sockaddr_storage& target) {
        // Each target gets a fresh non-blocking socket. An immediate 0 means connected.
        // EINPROGRESS means waiting until the socket is writable, after which SO_ERROR reports the
        // outcome.
        m_fd = std::make_unique<platform::FileDescriptor>(
            ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!m_fd->valid())
            return broken("creating a socket", errno);
        // connect needs the exact structure size of the family.
        const socklen_t size =
            target.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (::connect(m_fd->get(), reinterpret_cast<const sockaddr*>(&target), size) == 0)
            return {};
        if (errno != EINPROGRESS)
            return broken("connecting", errno);
        if (Error error = waitFor(POLLOUT, "connecting"); error.isError())
            return error;
        int socketError = 0;
        socklen_t length = sizeof socketError;
        if (::getsockopt(m_fd->get(), SOL_SOCKET, SO_ERROR, &socketError, &length) != 0)
            return broken("connecting", errno);
        if (socketError != 0)
            return broken("connecting", socketError);
        return {};
    }

    Error readLength(std::int32_t& length) {
        std::uint32_t value = 0;
        // This is the same encoding as PacketReader::varInt, read from the socket. A sixth byte is
        // an error.
        for (int i = 0;; ++i) {
            if (i == 5)
                return fail(ErrorCode::BadAnswer, "a packet length longer than 5 bytes", m_address);
            unsigned char byte = 0;
            if (Error error = readByte(byte); error.isError())
                return error;
            value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0)
                break;
        }
        // A five-byte value above INT_MAX turns negative here and is refused along with zero and
        // oversized lengths.
        length = static_cast<std::int32_t>(value);
        if (length <= 0 || length > kMaxPacketBytes)
            return fail(ErrorCode::BadAnswer,
                        "a packet length of " + std::to_string(length) + " bytes", m_address);
        return {};
    }

    Error readByte(unsigned char& byte) {
        // The buffer is refilled only once it is used up, with at most 4096 bytes per recv. A recv
        // of 0 means the peer closed the connection.
        while (m_pos == m_buffer.size()) {
            if (Error error = waitFor(POLLIN, "reading"); error.isError())
                return error;
            char chunk[4096];
            const ssize_t n = ::recv(m_fd->get(), chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n < 0)
                return broken("reading", errno);
            if (n == 0)
                return fail(ErrorCode::NoConnection, "the server closed the connection", m_address);
            m_buffer.assign(chunk, static_cast<std::size_t>(n));
            m_pos = 0;
        }
        byte = static_cast<unsigned char>(m_buffer[m_pos++]);
        return {};
    }

    Error waitFor(short events, const char* what) {
        for (;;) {
            // The stop token and the deadline are checked on every round. The time left is rounded
            // up, so a sub-millisecond remainder still polls for 1 ms instead of spinning. A poll
            // that merely times out loops. A ready socket, even one reporting an error, returns so
            // that the next call surfaces the cause.
            if (m_stop.stop_requested())
                return fail(ErrorCode::Cancelled, std::string("cancelled while ") + what,
                            m_address);
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                return fail(ErrorCode::TimedOut, std::string("no answer in time while ") + what,
                            m_address);
            pollfd entry{m_fd->get(), events, 0};
            const int ready =
                ::poll(&entry, 1, static_cast<int>(std::min(left, kStopCheck).count()));
            if (ready < 0 && errno != EINTR)
                return broken(what, errno);
            if (ready > 0)
                return {};
        }
    }

    Error broken(const char* what, int errnoValue) const {
        return fail(ErrorCode::NoConnection, std::string(what) + ": " + std::strerror(errnoValue),
                    m_address);
    }

    const ServerAddress& m_address;
    Clock::time_point m_deadline;
    std::stop_token m_stop;
    std::unique_ptr<platform::FileDescriptor> m_fd;
    std::string m_buffer;
    std::size_t m_pos = 0;
};

// --- Finding the address ----------------------------------------------------------------------

std::optional<std::vector<sockaddr_storage>> numericAddress(const ServerAddress& address) {
    // IPv4 is tried first. The storage is cleared before the IPv6 try so that no IPv4 bytes
    // linger. A name yields nothing.
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (::inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        return std::vector<sockaddr_storage>{storage};
    }
    storage = {};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        return std::vector<sockaddr_storage>{storage};
    }
    return std::nullopt;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// The SRV lookup and the name lookup on a thread of their own: neither can be bounded by our
// deadline, so the query stops waiting for them and leaves them to finish alone.
struct Resolution {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<sockaddr_storage> targets;
    std::string failure;

    // SRV is consulted only when no port was typed and a lookup is set, and its answer replaces
    // both host and port. Results are published under the mutex with finished set, then waiters
    // are woken.
    void run(ServerAddress address, const ServerStatusClient::SrvLookup& lookup) {
        if (!address.explicitPort && lookup) {
            if (const auto srv = lookup(address.host))
                address = *srv;
        }
        std::vector<sockaddr_storage> found;
        std::string problem;
        if (auto numeric = numericAddress(address)) {
            found = std::move(*numeric);
        } else {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            const std::string port = std::to_string(address.port);
            const int status = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list);
            // The list is freed on every path; unique_ptr skips the deleter while it is still null
            // after a failed lookup.
            const std::unique_ptr<addrinfo, AddrInfoDeleter> owned(list);
            if (status != 0)
                problem = "cannot resolve " + address.host + ": " + ::gai_strerror(status);
            for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
                // Entries too large to copy whole are skipped rather than truncated.
                if (entry->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                sockaddr_storage storage{};
                std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
                found.push_back(storage);
            }
        }
        const std::lock_guard lock(mutex);
        targets = std::move(found);
        failure = std::move(problem);
        finished = true;
        done.notify_all();
    }
};

Error resolve(const ServerAddress& address, const ServerStatusClient::SrvLookup& lookup,
              Clock::time_point deadline, const std::stop_token& stop,
              std::vector<sockaddr_storage>& targets) {
    // Shared ownership keeps the Resolution alive for the detached thread after resolve has
    // returned on a timeout or a stop. The thread works on its own copies of the address and the
    // lookup.
    auto resolution = std::make_shared<Resolution>();
    std::thread([resolution, address, lookup] { resolution->run(address, lookup); }).detach();
    std::unique_lock lock(resolution->mutex);
    while (!resolution->finished) {
        if (stop.stop_requested())
            return fail(ErrorCode::Cancelled, "cancelled while resolving the name", address);
        const auto now = Clock::now();
        if (now >= deadline)
            return fail(ErrorCode::TimedOut, "the name was not resolved in time", address);
        // The wait lasts at most 50 ms or until the deadline, whichever comes first. The loop
        // re-checks finished, so a spurious wakeup does no harm.
        resolution->done.wait_for(lock, std::min<Clock::duration>(deadline - now, kStopCheck));
    }
    // An empty result is reported with the resolver's message when there is one.
    if (resolution->targets.empty())
        return fail(ErrorCode::NoConnection,
                    resolution->failure.empty() ? "no address found" : resolution->failure,
                    address);
    targets = resolution->targets;
    return {};
}

// --- Reading the answer -----------------------------------------------------------------------

// Removes the game's formatting codes: '§' and the character after it.
std::string withoutFormatting(const std::string& text) {
    // The UTF-8 encoding of the section sign. "§aHi" becomes "Hi", and a sign at the very end is
    // simply dropped.
    static constexpr std::string_view kSection = "\xc2\xa7";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, kSection.size(), kSection) != 0) {
            out.push_back(text[i++]);
            continue;
        }
        i += kSection.size();
        // Skip the code: one UTF-8 character, its continuation bytes included.
        if (i < text.size())
            ++i;
        // Continuation bytes are skipped as well, so a multi-byte code character vanishes
        // entirely.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
            ++i;
    }
    return out;
}

// The plain text of a chat component: a string, an object with "text" and "extra", or an array.
void appendComponentText(const nlohmann::json& component, std::string& out) {
    // Strings are appended, arrays are walked in order, and objects contribute "text" and then
    // "extra". Numbers, booleans and null add nothing.
    if (component.is_string()) {
        out += component.get_ref<const std::string&>();
        return;
    }
    if (component.is_array()) {
        for (const auto& part : component)
            appendComponentText(part, out);
        return;
    }
    if (!component.is_object())
        return;
    if (const auto text = component.find("text"); text != component.end() && text->is_string())
        out += text->get_ref<const std::string&>();
    if (const auto extra = component.find("extra"); extra != component.end())
        appendComponentText(*extra, out);
}

// A missing, non-numeric, zero, negative or NaN count becomes 0; the negated comparison also
// catches NaN. Fractions are truncated (12.9 gives 12), and huge values stop at INT_MAX.
int countOf(const nlohmann::json& players, const char* key) {
    const auto value = players.find(key);
    if (value == players.end() || !value->is_number())
        return 0;
    const double number = value->get<double>();
    if (!(number > 0))
        return 0;
    return number >= INT_MAX ? INT_MAX : static_cast<int>(number);
}

Error readStatus(const std::string& body, const ServerAddress& address,
                 models::ServerStatus& status) {
    PacketReader reader(body);
    // The packet must be id 0 followed by exactly one string that fills the rest of it.
    const auto id = reader.varInt();
    if (!id || *id != 0x00)
        return fail(ErrorCode::BadAnswer, "the status answer has the wrong packet id", address);
    const auto text = reader.string(ServerStatusClient::kMaxStatusBytes);
    if (!text || !reader.atEnd())
        return fail(ErrorCode::BadAnswer, "the status answer's text does not fit its packet",
                    address);
    // A hostile answer nested a hundred thousand deep is refused before anything recurses.
    nlohmann::json json;
    try {
        json = models::JsonValue::parse(*text);
    } catch (const std::exception& error) {
        return fail(ErrorCode::BadAnswer,
                    "the status answer is not JSON: " + models::JsonValue::describeFailure(error),
                    address);
    }
    if (!json.is_object())
        return fail(ErrorCode::BadAnswer, "the status answer is not a JSON object", address);
    // Absent or mistyped fields leave the status's defaults in place.
    if (const auto players = json.find("players"); players != json.end() && players->is_object()) {
        status.playersOnline = countOf(*players, "online");
        status.playersMax = countOf(*players, "max");
    }
    if (const auto version = json.find("version"); version != json.end() && version->is_object()) {
        if (const auto name = version->find("name"); name != version->end() && name->is_string())
            status.versionName = withoutFormatting(name->get<std::string>());
    }
    if (const auto description = json.find("description"); description != json.end()) {
        std::string plain;
        appendComponentText(*description, plain);
        status.description = withoutFormatting(plain);
    }
    return {};
}

// The elapsed time is rounded to the nearest millisecond.
int millisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::round<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The round trip of a ping, or nothing when the server did not answer it properly.
std::optional<int> ping(Connection& connection) {
    // The 64-bit payload combines two draws. Timing runs from before the send until the reply has
    // been read.
    std::random_device random;
    const std::uint64_t payload = (static_cast<std::uint64_t>(random()) << 32) | random();
    const auto start = Clock::now();
    if (connection.send(pingPacket(payload)).isError())
        return std::nullopt;
    std::string body;
    if (connection.readPacket(body).isError())
        return std::nullopt;
    const int roundTrip = millisecondsSince(start);
    PacketReader reader(body);
    const auto id = reader.varInt();
    const auto echoed = reader.long64();
    // Any mismatch makes the ping count as unanswered, and query then falls back to the status
    // exchange's time.
    if (!id || *id != 0x01 || !echoed || *echoed != payload || !reader.atEnd())
        return std::nullopt;
    return roundTrip;
}

} // namespace

// By default SRV records are looked up through the system resolver; the other constructor takes
// any lookup, or none.
ServerStatusClient::ServerStatusClient()
    : m_lookup(&ServerStatusClient::lookupSrv) {}

ServerStatusClient::ServerStatusClient(SrvLookup lookup)
    : m_lookup(std::move(lookup)) {}

// A numeric address skips both the resolving thread and the SRV lookup. The handshake and the
// status request, a body holding only packet id 0, go out in a single send.
models::ServerStatus ServerStatusClient::query(const ServerAddress& address,
                                               std::chrono::milliseconds limit,
                                               const std::stop_token& stop) const {
    models::ServerStatus status;
    const auto deadline = Clock::now() + limit;
    std::vector<sockaddr_storage> targets;
    if (auto numeric = numericAddress(address)) {
        targets = std::move(*numeric);
    } else if (status.error = resolve(address, m_lookup, deadline, stop, targets);
               status.error.isError()) {
        return status;
    }

    Connection connection(address, deadline, stop);
    if (status.error = connection.connect(targets); status.error.isError())
        return status;
    if (status.error = connection.send(handshakePacket(address) + packet(std::string(1, '\0')));
        status.error.isError())
        return status;
    // The status exchange is timed from after the send until its packet has been read; this is the
    // fallback round trip.
    const auto asked = Clock::now();
    std::string body;
    if (status.error = connection.readPacket(body); status.error.isError())
        return status;
    const int exchange = millisecondsSince(asked);
    // A parse failure clears whatever fields were already filled, so an error never comes with
    // partial data.
    if (status.error = readStatus(body, address, status); status.error.isError()) {
        status.playersOnline = status.playersMax = 0;
        status.versionName.clear();
        status.description.clear();
        return status;
    }
    // The server counts as online once its status has parsed; a failed ping only changes pingMs.
    status.online = true;
    status.pingMs = ping(connection).value_or(exchange);
    return status;
}

std::optional<ServerAddress> ServerStatusClient::lookupSrv(const std::string& host) {
    struct ResolverState {
        struct __res_state state {};
        // Each call gets its own resolver state. It is closed only when initialisation succeeded.
        bool ready = res_ninit(&state) == 0;
        ~ResolverState() {
            if (ready)
                res_nclose(&state);
        }
    } resolver;
    if (!resolver.ready)
        return std::nullopt;
    // One try with a short wait: the caller has seconds, not the resolver's default half-minute.
    resolver.state.retrans = 1;
    resolver.state.retry = 1;
    // res_nquery may report a longer answer than the buffer held, hence the min.
    unsigned char answer[NS_PACKETSZ * 4];
    const std::string name = "_minecraft._tcp." + host;
    const int length =
        res_nquery(&resolver.state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
    if (length < 0)
        return std::nullopt;
    return parseSrvAnswer(answer, std::min<int>(length, sizeof answer));
}

std::optional<ServerAddress> ServerStatusClient::parseSrvAnswer(const unsigned char* message,
                                                                int length) {
    // The record with the lowest priority wins, and among equal priorities the one with the
    // highest weight. A tie in both keeps the first. Records too short to hold priority, weight,
    // port and a name byte are skipped.
    ns_msg parsed{};
    if (length <= 0 || ns_initparse(message, length, &parsed) != 0)
        return std::nullopt;
    std::optional<ServerAddress> best;
    int bestPriority = INT_MAX;
    int bestWeight = -1;
    const int count = ns_msg_count(parsed, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr record{};
        // A malformed record ends the walk, keeping the best record found so far.
        if (ns_parserr(&parsed, ns_s_an, i, &record) != 0)
            return best;
        if (ns_rr_type(record) != ns_t_srv || ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        const int priority = ns_get16(data);
        const int weight = ns_get16(data + 2);
        const auto port = static_cast<std::uint16_t>(ns_get16(data + 4));
        char target[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(parsed), ns_msg_end(parsed), data + 6, target, sizeof target) < 0)
            continue;
        std::string host = target;
        while (!host.empty() && host.back() == '.')
            host.pop_back();
        // "." as the target says the service is not offered there.
        auto address = ServerAddress::parse(host);
        // The target must parse as a host with no port of its own, and port 0 is refused.
        if (port == 0 || host.empty() || !address || address->explicitPort)
            continue;
        // A worked example: from (10, 5), (10, 20) and (5, 1), (5, 1) is chosen; without it, (10,
        // 20) would win over (10, 5).
        if (priority > bestPriority || (priority == bestPriority && weight <= bestWeight))
            continue;
        address->port = port;
        address->explicitPort = true;
        best = address;
        bestPriority = priority;
        bestWeight = weight;
    }
    return best;
}

} // namespace orv::network
