// The file that keeps the session where no Secret Service runs, as the launcher reads it at
// start: resuming the session (refreshing it when due) and moving it into a credential store.
#include "AnswerServer.h"
#include "FuzzSupport.h"
#include "MemoryTokenStore.h"
#include "core/AuthClient.h"
#include "core/Config.h"
#include "models/AuthTokens.h"
#include "models/JsonValue.h"
#include "models/UserProfile.h"
#include "platform/FileTokenStore.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using orv::core::AuthClient;
using orv::fuzz::AnswerServer;
using orv::fuzz::expect;
using orv::models::AuthTokens;
using orv::models::UserProfile;
using orv::platform::FileTokenStore;

namespace {

constexpr std::int64_t kNow = 1'700'000'000;
const AuthTokens kFresh{"fresh-access", "fresh-refresh", kNow + 3600};
const UserProfile kProfile{"069a79f4-44e9-4726-a5be-fca90e38aaf5", "steve", "Steve"};

AnswerServer* server = nullptr;
std::filesystem::path credentials;

std::shared_ptr<const std::string> answer(const nlohmann::json& json) {
    return std::make_shared<const std::string>(json.dump());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quietLogs();
    ::setenv("NO_PROXY", "*", 1);
    ::setenv("no_proxy", "*", 1);
    credentials = orv::fuzz::scratchDir("stored_session") / "credentials.json";
    server = new AnswerServer(); // never destroyed: its threads run until the process ends
    const auto& endpoints = orv::core::Config::instance().endpoints;
    server->setRules({{endpoints.auth_refresh, 200, answer(kFresh)},
                      {endpoints.auth_me, 200, answer(kProfile)}});
    orv::core::Config::instance().endpoints.base_url = server->url();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::fuzz::writeFile(credentials, data, size);
    AuthClient client(std::make_unique<FileTokenStore>(credentials));
    client.setClock([] { return kNow; });
    if (client.restoreSession()) {
        expect(client.profile() == kProfile, "a resumed session has another profile");
        if (client.tokens() == kFresh) {
            // Refreshed: the file must now hold the new pair, or the next start signs out.
            const auto kept = FileTokenStore(credentials).load("auth_tokens");
            expect(kept.has_value(), "refreshed tokens were not kept");
            AuthTokens keptTokens;
            try {
                keptTokens = orv::models::JsonValue::parse(*kept).get<AuthTokens>();
            } catch (const std::exception& e) {
                orv::fuzz::fail("kept tokens do not parse", e.what());
            }
            expect(keptTokens == kFresh, "the file keeps other tokens than the refreshed ones");
        }
    }

    // Once a credential store is available, the file's entries move there whole.
    orv::fuzz::writeFile(credentials, data, size);
    std::map<std::string, std::string> moved;
    orv::fuzz::MemoryTokenStore store(moved);
    if (FileTokenStore(credentials).moveInto(store)) {
        std::error_code ignored;
        expect(!std::filesystem::exists(credentials, ignored), "moved entries stay in the file");
    } else {
        expect(std::filesystem::exists(credentials), "entries not moved are gone from the file");
    }
    return 0;
}
