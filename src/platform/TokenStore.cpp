#include "platform/TokenStore.h"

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
    if (SecretServiceTokenStore::isAvailable()) {
        spdlog::info("Using Secret Service for token storage");
        auto store = std::make_unique<SecretServiceTokenStore>();
        // A session kept in the file while no keyring ran belongs in the keyring now.
        FileTokenStore(credentialFile()).moveInto(*store);
        return store;
    }
    auto store = std::make_unique<FileTokenStore>(credentialFile());
    spdlog::info("Using file {} for token storage (no Secret Service available)",
                 store->file().string());
    return store;
}

} // namespace orv::platform
