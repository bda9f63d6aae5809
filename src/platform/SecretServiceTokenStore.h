#pragma once

#include "platform/TokenStore.h"

namespace orv::platform {

// One secret per key in the desktop's default keyring, labelled and looked up as
// "OrvLauncher:" + key, through libsecret's synchronous API.
class SecretServiceTokenStore : public TokenStore {
public:
    // True when a Secret Service answers on the session bus.
    static bool isAvailable();
    // Why the answering service could not keep a secret in its default collection (there is
    // none, or it is locked and stays so when asked to unlock); empty when it can. Unlocking may
    // show the desktop's prompt, as any keyring client would before storing.
    static std::optional<std::string> storageProblem();

    bool save(const std::string& key, const std::string& value) override;
    std::optional<std::string> load(const std::string& key) override;
    bool remove(const std::string& key) override;
};

} // namespace orv::platform
