#include "platform/TokenStore.h"

#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "platform/SecretServiceTokenStore.h"

#include <spdlog/spdlog.h>

namespace orv::platform {

std::unique_ptr<TokenStore> createTokenStore() {
    if (SecretServiceTokenStore::isAvailable()) {
        spdlog::info("Using Secret Service for token storage");
        return std::make_unique<SecretServiceTokenStore>();
    }
    auto store = std::make_unique<FileTokenStore>(Paths::dataDir() / "credentials.json");
    spdlog::info("Using file {} for token storage (no Secret Service available)",
                 store->file().string());
    return store;
}

} // namespace orv::platform
