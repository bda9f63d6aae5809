#include "platform/TokenStore.h"

#include "platform/FileSystem.h"
#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "platform/SecretServiceTokenStore.h"

#include <spdlog/spdlog.h>

namespace orv::platform {

namespace {

std::filesystem::path credentialFile() {
    return Paths::dataDir() / "credentials.json";
}

} // namespace

std::unique_ptr<TokenStore> createTokenStore() {
    if (!SecretServiceTokenStore::isAvailable()) {
        auto store = std::make_unique<FileTokenStore>(credentialFile());
        spdlog::info("Using file {} for token storage (no Secret Service available)",
                     utf8String(store->file()));
        return store;
    }
    // A service can answer and still refuse every secret: one started on demand with no login
    // keyring, or a keyring locked where nobody can be asked for its password.
    if (const auto problem = SecretServiceTokenStore::storageProblem()) {
        auto store = std::make_unique<FileTokenStore>(credentialFile());
        spdlog::warn("Secret Service cannot store secrets ({}), using file {} for token storage",
                     *problem, utf8String(store->file()));
        return store;
    }
    spdlog::info("Using Secret Service for token storage");
    auto store = std::make_unique<SecretServiceTokenStore>();
    // A session kept in the file while no keyring could take it belongs in the keyring now.
    FileTokenStore(credentialFile()).moveInto(*store);
    return store;
}

} // namespace orv::platform
