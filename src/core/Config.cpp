/*
 * Reads and writes the process-wide configuration as JSON. A load parses a file or embedded text
 * and overlays each recognised section onto the current values, so keys the document lacks keep
 * their defaults or what an earlier load set. Endpoints and the older settings are read strictly:
 * a wrong type throws, the loader catches it and returns false, and any section applied before the
 * throw stays applied. Per-server overrides are kept as raw JSON in server_overrides; the getters
 * read it defensively, the setters create the server's object on demand, and save() writes the
 * whole state back through an atomic file write.
 */
#include "core/Config.h"

#include "models/JsonValue.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

namespace orv::core {

using models::JsonValue;
using nlohmann::json;

namespace {

constexpr const char* kTemurinReleases =
    "https://github.com/adoptium/temurin21-binaries/releases/download/jdk-21.0.4%2B7/";

// Builds one runtime entry: the id is "temurin-21-" plus os and arch (e.g. "linux", "x64" gives
// "temurin-21-linux-x64"), the major version 21, and the download URL is the release base plus
// `archive`. The braces fill the struct's fields in declaration order, so the argument order must
// match that struct.
models::JavaDistribution temurin21(const char* os, const char* arch, const char* archive,
                                   const char* sha256, const char* archiveType,
                                   const char* binaryPath) {
    return {std::string("temurin-21-") + os + "-" + arch, os,     arch,        21,
            std::string(kTemurinReleases) + archive,      sha256, archiveType, binaryPath};
}

// Assigns object[key] to `field` when present; a wrong type throws before anything changes.
void takeString(const json& object, const char* key, std::string& field) {
    if (object.contains(key))
        field = object.at(key).get<std::string>();
}

// Like takeString, leaves the field untouched when the key is missing; whatever JsonValue::toInt32
// throws reaches the loader's catch and fails the load.
void takeInt32(const json& object, const char* key, std::int32_t& field) {
    if (object.contains(key))
        field = JsonValue::toInt32(object.at(key));
}

// The keys added after the first release are read leniently: a hand-edited value of the wrong
// type is logged and left out instead of failing the whole file.
void takeLenientString(const json& object, const char* key, std::string& field) {
    const auto it = object.find(key);
    if (it == object.end())
        return;
    if (!it->is_string()) {
        spdlog::warn("Config setting {} ignored: not a string ({})", key, it->type_name());
        return;
    }
    field = it->get<std::string>();
}

void takeLenientBool(const json& object, const char* key, bool& field) {
    const auto it = object.find(key);
    if (it == object.end())
        return;
    if (!it->is_boolean()) {
        spdlog::warn("Config setting {} ignored: not a boolean ({})", key, it->type_name());
        return;
    }
    field = it->get<bool>();
}

// The override object of one server, or null when there is none.
const json* serverOverride(const json& overrides, const std::string& serverId) {
    // server_overrides is null until a load or a setter fills it, and a hand edit can make it or
    // one server's entry any JSON type, so both levels are checked. The returned pointer points
    // into server_overrides and is only good until that is changed.
    if (!overrides.is_object())
        return nullptr;
    const auto server = overrides.find(serverId);
    if (server == overrides.end() || !server->is_object())
        return nullptr;
    return &*server;
}

// A memory value of an override. A hand-edited value that is not a positive number is treated as
// absent rather than crashing Play or starting the JVM with a heap it refuses.
std::optional<std::int32_t> positiveMb(const json* server, const char* key) {
    if (server == nullptr)
        return std::nullopt;
    const auto value = server->find(key);
    if (value == server->end() || !value->is_number())
        return std::nullopt;
    // A number JsonValue::toInt32 rejects is treated as absent like a missing key; so are 0 and
    // negative values, e.g. ram_mb -256 yields nullopt and the caller's fallback is used.
    try {
        const std::int32_t mb = JsonValue::toInt32(*value);
        return mb > 0 ? std::optional(mb) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// One entry per supported OS and architecture pair, five in all. A new list is built on each call;
// it seeds java_distributions and is replaced whole when a file has a java_distributions section.
std::vector<models::JavaDistribution> Config::defaultJavaDistributions() {
    return {
        temurin21("windows", "x64", "OpenJDK21U-jre_x64_windows_hotspot_21.0.4_7.zip",
                  "b58f6117d26a138da4cb962b974efc4be4b88b65093366146965d16ad3c45e75", "zip",
                  "jdk-21.0.4+7-jre/bin/java.exe"),
        temurin21("linux", "x64", "OpenJDK21U-jre_x64_linux_hotspot_21.0.4_7.tar.gz",
                  "d3affbb011ca6c722948f6345d15eba09bded33f9947d4d67e09723e2518c12a", "tar.gz",
                  "jdk-21.0.4+7-jre/bin/java"),
        temurin21("linux", "aarch64", "OpenJDK21U-jre_aarch64_linux_hotspot_21.0.4_7.tar.gz",
                  "58845ce4275f3ec74fba075597c8216bb201773da036c4703be8b7b7b457355d", "tar.gz",
                  "jdk-21.0.4+7-jre/bin/java"),
        temurin21("macos", "x64", "OpenJDK21U-jre_x64_mac_hotspot_21.0.4_7.tar.gz",
                  "f67f17413d012672da11163dd73600e0d92eef6f6ff27c6ae25523bd9df74222", "tar.gz",
                  "jdk-21.0.4+7-jre/Contents/Home/bin/java"),
        temurin21("macos", "aarch64", "OpenJDK21U-jre_aarch64_mac_hotspot_21.0.4_7.tar.gz",
                  "14b39c00ec0ec6e0c465f784261449d0a1c4256b3b15c63c222397ccb31758aa", "tar.gz",
                  "jdk-21.0.4+7-jre/Contents/Home/bin/java"),
    };
}

Config& Config::instance() {
    static Config config;
    return config;
}

// Returns false both for a missing file and for one that cannot be examined, read or parsed; true
// only after apply() has finished. std::filesystem::exists with an error_code returns false and
// sets `ec` when the path cannot be examined, which is why a missing file is told apart by an
// empty `ec`.
bool Config::loadFromFile(const std::filesystem::path& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (!exists && !ec) {
        // The usual case: a fresh install has no config.json beside the program nor yet in the
        // data folder, and the next source is tried.
        spdlog::info("Config file not found at {}, using defaults", platform::utf8String(path));
        return false;
    }
    try {
        // A folder that cannot be examined fails here like an unreadable file.
        if (ec)
            throw std::filesystem::filesystem_error("cannot examine config file", path, ec);
        std::ifstream stream(path, std::ios::binary);
        apply(models::JsonValue::parse(stream));
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse config: {}", e.what());
        return false;
    }
    spdlog::info("Config loaded from {}", platform::utf8String(path));
    return true;
}

// The same overlay as loadFromFile, from a buffer; the size is passed, so the data need not end
// with a null character.
bool Config::loadFromString(const char* data, std::size_t size) {
    try {
        apply(models::JsonValue::parse(std::string_view(data, size)));
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse embedded config: {}", e.what());
        return false;
    }
    spdlog::info("Config loaded from embedded resource");
    return true;
}

// A root that is not an object changes nothing, yet the caller still reports success. Sections are
// applied in this order, so a throw in settings leaves the endpoints already taken.
void Config::apply(const json& root) {
    if (!root.is_object())
        return;
    if (const auto it = root.find("endpoints"); it != root.end() && it->is_object())
        applyEndpoints(*it);
    if (const auto it = root.find("settings"); it != root.end() && it->is_object())
        applySettings(*it);
    // Unlike the two sections above, this one is passed on whatever its type, so a non-object
    // value makes JsonValue::requireObject fail the load.
    if (const auto it = root.find("java_distributions"); it != root.end())
        applyJavaDistributions(*it);
    // Replaced wholesale rather than merged, and taken as any JSON type; the server getters cope
    // with that.
    if (const auto it = root.find("server_overrides"); it != root.end())
        server_overrides = *it;
}

void Config::applyEndpoints(const json& object) {
    takeString(object, "base_url", endpoints.base_url);
    takeString(object, "auth_login", endpoints.auth_login);
    takeString(object, "auth_refresh", endpoints.auth_refresh);
    takeString(object, "auth_me", endpoints.auth_me);
    takeString(object, "server_list", endpoints.server_list);
    takeString(object, "server_access", endpoints.server_access);
    takeString(object, "launcher_latest", endpoints.launcher_latest);
    takeString(object, "launcher_check", endpoints.launcher_check);
    takeString(object, "auth_logout", endpoints.auth_logout);
    takeString(object, "health", endpoints.health);
}

void Config::applySettings(const json& object) {
    takeInt32(object, "max_concurrent_downloads", settings.max_concurrent_downloads);
    takeInt32(object, "default_ram_mb", settings.default_ram_mb);
    takeInt32(object, "min_ram_mb", settings.min_ram_mb);
    takeInt32(object, "max_ram_mb", settings.max_ram_mb);
    // These two older keys are strict: a non-boolean makes get<bool> throw and fails the load.
    if (object.contains("check_launcher_updates"))
        settings.check_launcher_updates = object.at("check_launcher_updates").get<bool>();
    if (object.contains("show_game_console"))
        settings.show_game_console = object.at("show_game_console").get<bool>();
    takeLenientString(object, "proxy", settings.proxy);
    if (!isValidProxy(settings.proxy)) {
        spdlog::warn("Config setting proxy \"{}\" is not \"\", \"system\" nor a proxy URL; "
                     "using the system proxy settings",
                     withoutCredentials(settings.proxy));
        settings.proxy = "system";
    }
    takeLenientBool(object, "http2", settings.http2);
    takeLenientString(object, "language", settings.language);
    // Any other text, such as "de", falls back to "system".
    if (settings.language != "system" && settings.language != "ru" && settings.language != "en") {
        spdlog::warn("Config setting language \"{}\" is not \"system\", \"ru\" nor \"en\"; "
                     "following the system locale",
                     settings.language);
        settings.language = "system";
    }
}

network::ConnectionSettings Config::connectionSettings() const {
    return {settings.proxy, settings.http2};
}

bool Config::isValidProxy(const std::string& proxy) {
    if (proxy.empty() || proxy == "system")
        return true;
    static const QStringList schemes{"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    const QUrl url(QString::fromStdString(proxy), QUrl::StrictMode);
    return url.isValid() && schemes.contains(url.scheme()) && !url.host().isEmpty();
}

std::string Config::withoutCredentials(const std::string& url) {
    const std::size_t separator = url.find("://");
    const std::size_t authority = separator == std::string::npos ? 0 : separator + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authority);
    const std::size_t at = url.substr(authority, authorityEnd - authority).rfind('@');
    if (at == std::string::npos)
        return url;
    return url.substr(0, authority) + "***" + url.substr(authority + at);
}

// The list is built completely before assignment, so a bad element throws and keeps the previous
// list. An object without "distributions" leaves the list empty, removing the built-in runtimes.
void Config::applyJavaDistributions(const json& value) {
    const auto& object = JsonValue::requireObject(value);
    std::vector<models::JavaDistribution> list;
    if (const auto it = object.find("distributions"); it != object.end()) {
        for (const auto& element : JsonValue::requireArray(*it))
            list.push_back(element.get<models::JavaDistribution>());
    }
    java_distributions = std::move(list);
}

// server_overrides is written as held, so a null value stays null and a hand-edited odd type
// survives a save.
std::string Config::toJsonText() const {
    const json document{
        {"endpoints",
         {
             {"base_url", endpoints.base_url},
             {"auth_login", endpoints.auth_login},
             {"auth_refresh", endpoints.auth_refresh},
             {"auth_me", endpoints.auth_me},
             {"server_list", endpoints.server_list},
             {"server_access", endpoints.server_access},
             {"launcher_latest", endpoints.launcher_latest},
             {"launcher_check", endpoints.launcher_check},
             {"auth_logout", endpoints.auth_logout},
             {"health", endpoints.health},
         }},
        {"settings",
         {
             {"max_concurrent_downloads", settings.max_concurrent_downloads},
             {"default_ram_mb", settings.default_ram_mb},
             {"min_ram_mb", settings.min_ram_mb},
             {"max_ram_mb", settings.max_ram_mb},
             {"check_launcher_updates", settings.check_launcher_updates},
             {"show_game_console", settings.show_game_console},
             {"proxy", settings.proxy},
             {"http2", settings.http2},
             {"language", settings.language},
         }},
        {"java_distributions", {{"distributions", java_distributions}}},
        {"server_overrides", server_overrides},
    };
    return document.dump(2);
}

// A failed AtomicFile::write is turned into an exception so it is logged on the same path as a
// serialisation error; either way save() returns false.
bool Config::save(const std::filesystem::path& path) const {
    std::string error;
    try {
        if (!platform::AtomicFile::write(path, toJsonText(), &error))
            throw std::runtime_error(error);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save config: {}", e.what());
        return false;
    }
    spdlog::info("Config saved to {}", platform::utf8String(path));
    return true;
}

// Example: no override, recommendedMb 6144, min_ram_mb 512 gives {512, 6144}; with recommendedMb 0
// the max becomes default_ram_mb, 4096. An override of ram_mb 1024 and min_ram_mb 2048 gives
// {1024, 1024}.
Config::Memory Config::memoryForServer(const std::string& serverId,
                                       std::int32_t recommendedMb) const {
    constexpr std::int32_t kFallbackMinMb = 512;
    const json* server = serverOverride(server_overrides, serverId);
    Memory memory;
    memory.maxMb = positiveMb(server, "ram_mb")
                       .value_or(recommendedMb > 0 ? recommendedMb : settings.default_ram_mb);
    memory.minMb = positiveMb(server, "min_ram_mb")
                       .value_or(settings.min_ram_mb > 0 ? settings.min_ram_mb : kFallbackMinMb);
    memory.minMb = std::min(memory.minMb, memory.maxMb);
    return memory;
}

// The values are stored unchecked; a later memoryForServer treats a non-positive one as absent.
void Config::setMemoryForServer(const std::string& serverId, const Memory& memory) {
    setServerValue(serverId, "ram_mb", memory.maxMb);
    setServerValue(serverId, "min_ram_mb", memory.minMb);
}

std::string Config::javaPathForServer(const std::string& serverId) const {
    return serverText(serverId, "java_path");
}

void Config::setJavaPathForServer(const std::string& serverId, const std::string& path) {
    setServerText(serverId, "java_path", path);
}

std::string Config::jvmArgsForServer(const std::string& serverId) const {
    return serverText(serverId, "jvm_args");
}

void Config::setJvmArgsForServer(const std::string& serverId, const std::string& text) {
    setServerText(serverId, "jvm_args", text);
}

std::string Config::serverText(const std::string& serverId, const char* key) const {
    const json* server = serverOverride(server_overrides, serverId);
    if (server == nullptr)
        return {};
    const auto value = server->find(key);
    if (value == server->end() || !value->is_string())
        return {};
    return value->get<std::string>();
}

// An empty text means the default, so it removes the key instead of storing "".
void Config::setServerText(const std::string& serverId, const char* key, const std::string& text) {
    if (text.empty())
        eraseServerKey(serverId, key);
    else
        setServerValue(serverId, key, text);
}

// An empty value is the default: clearing it removes the key, and writes nothing for a server
// with no overrides.
void Config::eraseServerKey(const std::string& serverId, const char* key) {
    if (!server_overrides.is_object())
        return;
    const auto server = server_overrides.find(serverId);
    // Only the key goes; the server's object stays in server_overrides even when it is left empty.
    if (server != server_overrides.end() && server->is_object())
        server->erase(key);
}

// operator[] inserts the server when it is missing; an entry that is not an object, such as a
// hand-edited string, is replaced and its value lost.
void Config::setServerValue(const std::string& serverId, const char* key, json value) {
    if (!server_overrides.is_object())
        server_overrides = json::object();
    json& server = server_overrides[serverId];
    if (!server.is_object())
        server = json::object();
    server[key] = std::move(value);
}

std::vector<std::string> Config::enabledGroupsForServer(const std::string& serverId) const {
    std::vector<std::string> groups;
    const json* server = serverOverride(server_overrides, serverId);
    if (server == nullptr)
        return groups;
    const auto it = server->find("optional_groups");
    if (it == server->end() || !it->is_array())
        return groups;
    // Non-string elements are skipped; the order and any duplicates of the strings are kept as
    // stored.
    for (const json& group : *it) {
        if (group.is_string())
            groups.push_back(group.get<std::string>());
    }
    return groups;
}

// An empty list removes the key rather than storing [], matching what enabledGroupsForServer
// returns for a missing key.
void Config::setEnabledGroupsForServer(const std::string& serverId,
                                       const std::vector<std::string>& groups) {
    if (groups.empty())
        eraseServerKey(serverId, "optional_groups");
    else
        setServerValue(serverId, "optional_groups", groups);
}

std::int32_t Config::ramForServer(const std::string& serverId, std::int32_t recommendedMb) const {
    return memoryForServer(serverId, recommendedMb).maxMb;
}

} // namespace orv::core
