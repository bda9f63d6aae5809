/*
 * Reads and writes a pack manifest. from_json fills each field through its own reader. The strict
 * JsonValue readers and the ManifestFile and LaunchConfig converters throw on a wrong type, while
 * mirrorList, groupList and groupDescriptions skip whatever they cannot use. Mirror entries are
 * checked with Qt's strict URL parser, and each dropped entry is logged.
 */
#include "models/PackManifest.h"

#include "models/JsonValue.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <nlohmann/json.hpp>

namespace orv::models {

namespace {

// Each element goes through ManifestFile's from_json, so a single bad entry throws and fails the
// whole manifest.
std::vector<ManifestFile> fileList(const nlohmann::json& object) {
    std::vector<ManifestFile> files;
    const auto it = object.find("files");
    if (it == object.end())
        return files;
    const auto& array = JsonValue::requireArray(*it);
    files.reserve(array.size());
    for (const auto& element : array)
        files.push_back(element.get<ManifestFile>());
    return files;
}

// Requires a URL that is valid under strict parsing, with an http or https scheme and a non-empty
// host. A relative path, a mailto: address or an ftp URL therefore fails.
bool isAbsoluteHttpUrl(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

std::vector<std::string> mirrorList(const nlohmann::json& object) {
    std::vector<std::string> mirrors;
    const auto it = object.find("mirrors");
    if (it == object.end())
        return mirrors;
    if (!it->is_array()) {
        qWarning("Manifest mirrors ignored: not an array (%s)", it->type_name());
        return mirrors;
    }
    for (const auto& element : *it) {
        if (!element.is_string()) {
            qWarning("Manifest mirror dropped: not a string (%s)", element.type_name());
            continue;
        }
        // get_ref gives a reference to the stored string, so nothing is copied before the URL is
        // checked.
        const std::string& text = element.get_ref<const std::string&>();
        if (!isAbsoluteHttpUrl(text)) {
            // Quoted as JSON: the text is the server's, and a line break must not forge log lines.
            qWarning(
                "Manifest mirror dropped: not an absolute http(s) URL: %s",
                element.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            continue;
        }
        mirrors.push_back(text);
    }
    return mirrors;
}

// Non-string entries are skipped silently; unlike mirrors, nothing is logged.
std::vector<std::string> groupList(const nlohmann::json& object) {
    std::vector<std::string> groups;
    const auto it = object.find("optional_groups");
    if (it == object.end() || !it->is_array())
        return groups;
    for (const auto& element : *it) {
        if (element.is_string())
            groups.push_back(element.get<std::string>());
    }
    return groups;
}

// Keys of a JSON object are unique, so emplace never meets a duplicate here.
std::map<std::string, std::string> groupDescriptions(const nlohmann::json& object) {
    std::map<std::string, std::string> descriptions;
    const auto it = object.find("group_descriptions");
    if (it == object.end() || !it->is_object())
        return descriptions;
    for (const auto& [group, description] : it->items()) {
        if (description.is_string())
            descriptions.emplace(group, description.get<std::string>());
    }
    return descriptions;
}

// A missing launch key gives a default LaunchConfig; a present value that is not an object throws
// from LaunchConfig's from_json.
LaunchConfig launchSection(const nlohmann::json& object) {
    const auto it = object.find("launch");
    return it == object.end() ? LaunchConfig{} : it->get<LaunchConfig>();
}

} // namespace

void from_json(const nlohmann::json& json, PackManifest& manifest) {
    JsonValue::requireObject(json);
    manifest.pack_id = JsonValue::string(json, "pack_id");
    manifest.version = JsonValue::string(json, "version");
    manifest.base_url = JsonValue::string(json, "base_url");
    manifest.mirrors = mirrorList(json);
    manifest.files = fileList(json);
    manifest.launch = launchSection(json);
    // A missing java_version gives 21, the same as the struct's default.
    manifest.java_version = JsonValue::int32(json, "java_version", 21);
    manifest.signature = JsonValue::string(json, "signature");
    manifest.optional_groups = groupList(json);
    manifest.group_descriptions = groupDescriptions(json);
}

// mirrors is always written, even when empty, while the two group fields are omitted when empty.
void to_json(nlohmann::json& json, const PackManifest& manifest) {
    json = nlohmann::json{
        {"pack_id", manifest.pack_id},
        {"version", manifest.version},
        {"base_url", manifest.base_url},
        {"mirrors", manifest.mirrors},
        {"files", manifest.files},
        {"launch", manifest.launch},
        {"java_version", manifest.java_version},
        {"signature", manifest.signature},
    };
    if (!manifest.optional_groups.empty())
        json["optional_groups"] = manifest.optional_groups;
    if (!manifest.group_descriptions.empty())
        json["group_descriptions"] = manifest.group_descriptions;
}

} // namespace orv::models
