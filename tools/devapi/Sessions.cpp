/*
 * Keeps the sign-in token pairs in two maps: one from the refresh token to its pair, and one from
 * the access token back to its refresh token. Each public method takes m_mutex, then calls the
 * private issue, revoke and save, which take no lock of their own. Every change rewrites the
 * optional file. Wrong passwords are timed per normalised address in a sliding window, which gates
 * signIn before the password is checked.
 */
#include "Sessions.h"

#include "models/JsonValue.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <openssl/rand.h>

#include <array>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orv::devapi {

namespace {

std::int64_t systemUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Each byte becomes two hex digits, high nibble first, so 0xa3 gives "a3" and 32 bytes give 64
// characters.
std::string randomToken() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the random generator failed");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

Sessions::Sessions(std::int64_t accessLifetimeSeconds, std::filesystem::path file)
    : m_accessLifetime(accessLifetimeSeconds)
    , m_file(std::move(file)) {
    load();
}

void Sessions::load() {
    if (m_file.empty())
        return;
    const auto text = platform::readText(m_file);
    if (!text)
        return;
    try {
        const nlohmann::json document = models::JsonValue::parse(*text);
        const std::int64_t now = systemUnixSeconds();
        // Entries whose e-mail findAccount does not resolve, or whose refresh token has expired,
        // are skipped. A pair with only an expired access token is kept, since it can still be
        // refreshed.
        for (const auto& entry : document.at("pairs")) {
            const Account* account = findAccount(entry.at("email").get<std::string>());
            const std::int64_t refreshExpiresAt =
                entry.at("refresh_expires_at").get<std::int64_t>();
            if (account == nullptr || refreshExpiresAt <= now)
                continue;
            const auto refreshToken = entry.at("refresh_token").get<std::string>();
            const auto accessToken = entry.at("access_token").get<std::string>();
            m_byRefresh[refreshToken] =
                Pair{account, accessToken, entry.at("access_expires_at").get<std::int64_t>(),
                     refreshExpiresAt};
            m_refreshByAccess[accessToken] = refreshToken;
        }
    } catch (const std::exception& e) {
        std::cerr << "Ignoring the sessions file " << m_file.string() << ": "
                  << models::JsonValue::describeFailure(e) << std::endl;
        // One malformed entry discards every pair read so far, so no half-read state remains.
        m_byRefresh.clear();
        m_refreshByAccess.clear();
    }
}

void Sessions::save() const {
    if (m_file.empty())
        return;
    nlohmann::json pairs = nlohmann::json::array();
    // The whole map is written on each change. A failed write is only logged, and the in-memory
    // pairs stay in use.
    for (const auto& [refreshToken, pair] : m_byRefresh)
        pairs.push_back({{"refresh_token", refreshToken},
                         {"access_token", pair.accessToken},
                         {"email", pair.account->email},
                         {"access_expires_at", pair.accessExpiresAt},
                         {"refresh_expires_at", pair.refreshExpiresAt}});
    std::string error;
    if (!platform::AtomicFile::write(m_file, nlohmann::json{{"pairs", pairs}}.dump(2), &error,
                                     0600))
        std::cerr << "Cannot save the sessions: " << error << std::endl;
}

void Sessions::forgetOldFailures(std::chrono::steady_clock::time_point now) {
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        auto& times = it->second;
        // Times are pushed in order, so the oldest sit at the front. Emptied lists are erased, so
        // the map holds only addresses with recent failures.
        while (!times.empty() && now - times.front() >= kFailureWindow)
            times.pop_front();
        it = times.empty() ? m_failures.erase(it) : std::next(it);
    }
}

Sessions::SignIn Sessions::signIn(const std::string& email, const std::string& password) {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    forgetOldFailures(now);

    SignIn result;
    const std::string key = normalEmail(email);
    const auto failures = m_failures.find(key);
    if (failures != m_failures.end() && failures->second.size() >= kFailuresAllowed) {
        // Locked until the oldest counted failure leaves the window; the password is not even
        // looked at, so guessing on goes nowhere.
        const auto left = kFailureWindow - (now - failures->second.front());
        result.outcome = SignIn::Outcome::RateLimited;
        // With five failures between 0 s and 10 s and an attempt at 25 s, the oldest leaves the
        // window in 35 s. ceil rounds, for example, 34.2 s up to 35.
        result.retryAfterSeconds =
            static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
        return result;
    }

    const Account* account = findAccount(email);
    if (account == nullptr || account->password != password) {
        // An unknown address counts as a failure too, so it answers just like a wrong password.
        m_failures[key].push_back(now);
        result.outcome = SignIn::Outcome::WrongCredentials;
        return result;
    }
    m_failures.erase(key);
    result.outcome = SignIn::Outcome::SignedIn;
    result.account = account;
    result.tokens = issue(account);
    return result;
}

// The access token lives for the configured lifetime and the refresh token for 30 days, both
// counted from now in Unix seconds.
TokenPair Sessions::issue(const Account* account) {
    const std::int64_t now = systemUnixSeconds();
    TokenPair tokens{randomToken(), randomToken(), now + m_accessLifetime};
    m_byRefresh[tokens.refreshToken] =
        Pair{account, tokens.accessToken, tokens.expiresAt, now + kRefreshLifetimeSeconds};
    m_refreshByAccess[tokens.accessToken] = tokens.refreshToken;
    save();
    return tokens;
}

void Sessions::revoke(const std::string& refreshToken) {
    const auto found = m_byRefresh.find(refreshToken);
    if (found == m_byRefresh.end())
        return;
    m_refreshByAccess.erase(found->second.accessToken);
    m_byRefresh.erase(found);
    save();
}

std::optional<TokenPair> Sessions::refresh(const std::string& refreshToken) {
    std::lock_guard lock(m_mutex);
    const auto found = m_byRefresh.find(refreshToken);
    if (found == m_byRefresh.end())
        return std::nullopt;
    // An expired refresh token is removed when it is used, not on a timer.
    if (systemUnixSeconds() >= found->second.refreshExpiresAt) {
        revoke(refreshToken);
        return std::nullopt;
    }
    // The account is copied before revoke erases the entry that found points into. Retiring the
    // old pair makes each refresh token work once.
    const Account* account = found->second.account;
    revoke(refreshToken);
    return issue(account);
}

const Account* Sessions::accountFor(const std::string& accessToken) {
    std::lock_guard lock(m_mutex);
    const auto refresh = m_refreshByAccess.find(accessToken);
    if (refresh == m_refreshByAccess.end())
        return nullptr;
    const Pair& pair = m_byRefresh.at(refresh->second);
    // An expired access token stays mapped until its pair is refreshed, revoked or skipped by a
    // later load.
    return systemUnixSeconds() < pair.accessExpiresAt ? pair.account : nullptr;
}

void Sessions::signOut(const std::string& refreshToken, const std::string& accessToken) {
    std::lock_guard lock(m_mutex);
    revoke(refreshToken);
    const auto refresh = m_refreshByAccess.find(accessToken);
    if (refresh != m_refreshByAccess.end())
        revoke(std::string(refresh->second));
}

} // namespace orv::devapi
