#pragma once

#include <string>
#include <vector>

namespace orv::devapi {

// A community account that can sign in.
struct Account {
    std::string email; // lower case
    std::string password;
    std::string uuid;
    std::string username;
    std::string displayName;
};

// A game server of the list. Every account may join it unless `refusal` is set; then only the
// accounts named in `admitted` may, and everyone else is refused with `refusal` as the reason.
struct Server {
    std::string id;
    std::string name;
    std::string description;
    std::string clientVersion;
    std::string loader;
    std::string address;
    int recommendedRamMb = 4096;
    int playersOnline = 0;
    int playersMax = 0;
    std::string refusal;
    std::vector<std::string> admitted;

    bool admits(const Account& account) const;
};

// The server whose game server is down: its listed address is a port where nothing listens.
inline constexpr const char* kOfflineServerId = "events";

const std::vector<Account>& accounts();
const std::vector<Server>& servers();

// The account with this e-mail address, compared without regard to case and surrounding
// blanks; null when there is none.
const Account* findAccount(const std::string& email);
const Server* findServer(const std::string& id);

// The form an e-mail address is compared and counted in.
std::string normalEmail(const std::string& email);

} // namespace orv::devapi
