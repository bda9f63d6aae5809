#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orv::platform {

// Small secrets of the signed-in account, kept between runs outside the launcher's own files
// where the desktop offers a credential store. Knows nothing about what the values mean.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // True when the entry was created or replaced.
    virtual bool save(const std::string& key, const std::string& value) = 0;
    // The value when an entry exists; empty when it does not or cannot be read.
    virtual std::optional<std::string> load(const std::string& key) = 0;
    // True when the entry was deleted or did not exist.
    virtual bool remove(const std::string& key) = 0;
};

// The desktop's Secret Service when one answers and can store secrets, else a private file in
// the data folder.
std::unique_ptr<TokenStore> createTokenStore();

} // namespace orv::platform
