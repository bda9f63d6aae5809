// The community API's answers, read by the launcher's own clients over real HTTP from a local
// server that answers every request with the fuzz input: sign-in (accepted and refused),
// token refresh, session resume, profile, server access and the server list.
#include "AnswerServer.h"
#include "FuzzSupport.h"
#include "MemoryTokenStore.h"
#include "core/AuthClient.h"
#include "core/Config.h"
#include "core/ServerListClient.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>

using orv::core::AuthClient;
using orv::core::Config;
using orv::fuzz::AnswerServer;
using orv::fuzz::expect;
using orv::fuzz::MemoryTokenStore;

namespace {

constexpr std::int64_t kNow = 1'700'000'000;
// A clock long before any real expiry, so a resumed session is not refreshed.
constexpr std::int64_t kLongAgo = std::numeric_limits<std::int64_t>::min() / 2;
constexpr std::int64_t kRefreshMargin = 60;

AnswerServer* server = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quietLogs();
    // The exchanges must reach the local server, whatever proxy the environment names.
    ::setenv("NO_PROXY", "*", 1);
    ::setenv("no_proxy", "*", 1);
    server = new AnswerServer(); // never destroyed: its threads run until the process ends
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body =
        std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    server->setRules({{"", 200, body}, {"/refused", 401, body}});
    auto& endpoints = Config::instance().endpoints;
    endpoints.base_url = server->url();

    std::map<std::string, std::string> stored;
    AuthClient player(std::make_unique<MemoryTokenStore>(stored));
    player.setClock([] { return kNow; });
    player.login("player@example.org", "correct horse");

    if (player.authenticated()) {
        // The next start of the launcher resumes the session that sign-in stored.
        const orv::models::AuthTokens signedIn = player.tokens();
        AuthClient resumed(std::make_unique<MemoryTokenStore>(stored));
        resumed.setClock([] { return kLongAgo; });
        const bool refreshes = kLongAgo + kRefreshMargin >= signedIn.expires_at;
        if (resumed.restoreSession() && !refreshes)
            expect(resumed.tokens() == signedIn, "a resumed session has other tokens",
                   signedIn.access_token);

        player.refreshToken();
        player.checkServerAccess("survival");
    }

    orv::core::ServerListClient serverList;
    serverList.fetchServers("access-token");

    endpoints.base_url = server->url() + "/refused";
    AuthClient refused(std::make_unique<MemoryTokenStore>(stored));
    refused.login("player@example.org", "wrong");
    expect(!refused.authenticated(), "a refused sign-in counts as signed in");
    return 0;
}
