/*
 * Holds a fixed set of demo accounts and servers in function-local statics built on first use,
 * with lookups into them. Pointers returned by findAccount and findServer point into those statics
 * and stay valid for the life of the program. Email lookups trim and lowercase the input before
 * comparing; server ids must match exactly.
 */
#include "Catalogue.h"

#include <algorithm>
#include <cctype>

namespace orv::devapi {

// A server with no refusal text admits everyone. Otherwise only emails in admitted pass, compared
// exactly, so that list must use the lowercase form that accounts() stores.
bool Server::admits(const Account& account) const {
    return refusal.empty() ||
           std::find(admitted.begin(), admitted.end(), account.email) != admitted.end();
}

const std::vector<Account>& accounts() {
    static const std::vector<Account> list{
        {"player@orv.example", "orv-demo", "5f0c2b9e-8a1d-4c61-9d3a-6b1e2f7a9c01", "demo_player",
         "Demo Player"},
        {"builder@orv.example", "orv-build", "a3d1e7c4-2b5f-4e8a-b0c9-7f6d5e4c3b2a", "orv_builder",
         "Строитель Орва"},
    };
    return list;
}

const std::vector<Server>& servers() {
    static const std::vector<Server> list{
        {"survival",
         "Выживание",
         "Ванильное выживание с друзьями и сезонными наградами",
         "1.20.1",
         "fabric",
         "survival.orv.example:25565",
         4096,
         17,
         100,
         {},
         {}},
        {"creative",
         "Творческий",
         "Строительство без ограничений, общие схемы построек",
         "1.19.2",
         "fabric",
         "creative.orv.example:25565",
         3072,
         4,
         50,
         {},
         {}},
        {"events",
         "Ивенты",
         "Сезонные ивенты и мини-игры",
         "1.20.4",
         "vanilla",
         "events.orv.example:25565",
         2048,
         0,
         200,
         "Сервер открыт только для участников ивента",
         {"builder@orv.example"}},
    };
    return list;
}

std::string normalEmail(const std::string& email) {
    const auto blank = [](unsigned char c) {
        return std::isspace(c) != 0;
    };
    auto begin = std::find_if_not(email.begin(), email.end(), blank);
    // The reverse scan stops at begin, so all-blank input gives an empty string instead of crossed
    // iterators.
    auto end = std::find_if_not(email.rbegin(), std::make_reverse_iterator(begin), blank).base();
    std::string normal(begin, end);
    // tolower works byte by byte in the C locale, so only ASCII letters change and multibyte
    // characters pass through untouched.
    std::transform(normal.begin(), normal.end(), normal.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return normal;
}

// Returns nullptr when no account matches; mixed case and surrounding spaces in the input still
// match.
const Account* findAccount(const std::string& email) {
    const std::string wanted = normalEmail(email);
    for (const Account& account : accounts()) {
        if (account.email == wanted)
            return &account;
    }
    return nullptr;
}

// Case-sensitive and untrimmed, unlike findAccount; returns nullptr for an unknown id.
const Server* findServer(const std::string& id) {
    for (const Server& server : servers()) {
        if (server.id == id)
            return &server;
    }
    return nullptr;
}

} // namespace orv::devapi
