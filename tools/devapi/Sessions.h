#pragma once

#include "Catalogue.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orv::devapi {

// The token pair handed out by a sign-in or a refresh.
struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresAt = 0; // of the access token, Unix seconds
};

// Sign-ins, tokens and the wrong-password limit. Thread-safe: the server answers on several
// threads. With a file, the token pairs outlive the process: they are read at the start and the
// file is replaced after every change, so a launcher's stored session still works after a
// restart, as it does with a real community API. The wrong-password counts stay in memory.
class Sessions {
public:
    static constexpr int kFailuresAllowed = 5;
    static constexpr std::chrono::seconds kFailureWindow{60};
    static constexpr std::int64_t kRefreshLifetimeSeconds = 30LL * 24 * 3600;

    explicit Sessions(std::int64_t accessLifetimeSeconds, std::filesystem::path file = {});

    struct SignIn {
        enum class Outcome { SignedIn, WrongCredentials, RateLimited };
        Outcome outcome = Outcome::WrongCredentials;
        const Account* account = nullptr;
        TokenPair tokens;
        int retryAfterSeconds = 0; // for RateLimited
    };
    SignIn signIn(const std::string& email, const std::string& password);

    // A new pair for a live refresh token, which is retired with its access token.
    std::optional<TokenPair> refresh(const std::string& refreshToken);
    // The account of a live access token; null for an unknown, expired or revoked one.
    const Account* accountFor(const std::string& accessToken);
    // Revokes the pair of either token; unknown tokens are ignored.
    void signOut(const std::string& refreshToken, const std::string& accessToken);

private:
    struct Pair {
        const Account* account = nullptr;
        std::string accessToken;
        std::int64_t accessExpiresAt = 0;
        std::int64_t refreshExpiresAt = 0;
    };

    TokenPair issue(const Account* account);
    void revoke(const std::string& refreshToken);
    // The pairs of the file that are still of use; a missing or unreadable file holds none.
    void load();
    // Writes every pair to the file (only the user may read it); under the lock.
    void save() const;
    void forgetOldFailures(std::chrono::steady_clock::time_point now);

    const std::int64_t m_accessLifetime;
    const std::filesystem::path m_file; // empty: memory only

    std::mutex m_mutex;
    std::map<std::string, Pair> m_byRefresh;
    std::map<std::string, std::string> m_refreshByAccess;
    // Times of the recent wrong passwords, per normalised e-mail address.
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_failures;
};

// 32 random bytes from OpenSSL as 64 hex digits; throws std::runtime_error when the generator
// fails.
std::string randomToken();

} // namespace orv::devapi
