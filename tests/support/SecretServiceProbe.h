#pragma once

#include <optional>
#include <string>

namespace orv::test {

// Looks an item up in the session's Secret Service by its "target" attribute alone, the way any
// other keyring client would, and returns its label.
std::optional<std::string> secretLabelForTarget(const std::string& target);

} // namespace orv::test
