#pragma once

#include <optional>
#include <string>

namespace orv::test {

// Looks an item up in the session's Secret Service by its "target" attribute alone, the way any
// other keyring client would, and returns its label.
std::optional<std::string> secretLabelForTarget(const std::string& target);

// Locks the default collection, as a screen lock or a keyring manager would. Empty when it is
// locked now; otherwise why not.
std::string lockDefaultCollection();

// Lets go of this process's connection to the Secret Service, so that the next call opens a new
// session (with a keyring daemon that replaced the previous one).
void forgetSecretService();

} // namespace orv::test
