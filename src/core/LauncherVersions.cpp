/*
 * Asks the configured API about launcher versions with blocking HTTP GETs and reads its JSON
 * answers. Any transfer, parse or type failure gives an empty answer rather than an error, so a
 * launcher that cannot reach the API still runs. newerRelease compares the published version with
 * the configured launcher_version as version numbers. unannouncedRelease drops the version stored
 * in the announced-version file and writes the new one there atomically. downloadPage passes on
 * only an http or https address that has a host.
 */
#include "core/LauncherVersions.h"

#include "core/Config.h"
#include "models/JsonValue.h"
#include "models/QtText.h"
#include "network/HttpClient.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QUrl>
#include <QVersionNumber>

#include <spdlog/spdlog.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace orv::core {

namespace {

// Only the required-version check sets this timeout; newerRelease keeps the HTTP client's own.
constexpr int kVersionCheckTimeoutSeconds = 5;

// Plain concatenation: any slash between base_url and the configured path must come from one of
// them.
std::string endpointUrl(const std::string& path) {
    return core::Config::instance().endpoints.base_url + path;
}

// The string member `key` of a JSON object; empty when missing. Throws for anything else.
std::string stringMember(const nlohmann::json& object, const char* key) {
    // Throwing a type_error makes an array or string answer end in the callers' catch, like any
    // other unreadable body.
    if (!object.is_object())
        throw nlohmann::json::type_error::create(302, "answer is not an object", &object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    // get<std::string> throws for a number or boolean, so {"version": 2} makes the whole answer
    // unreadable rather than "2".
    return found->get<std::string>();
}

// The version announced last; empty when none was, or the file cannot be read.
std::string lastAnnounced() {
    std::ifstream in(platform::Paths::announcedVersionFile(), std::ios::binary);
    std::string version;
    // getline stops at the newline that unannouncedRelease writes after the version; a missing
    // file leaves the string empty.
    std::getline(in, version);
    return version;
}

} // namespace

std::string LauncherVersions::requiredInstead() {
    network::HttpClient http;
    http.timeoutSeconds = kVersionCheckTimeoutSeconds;
    const auto response = http.get(endpointUrl(core::Config::instance().endpoints.launcher_check));
    if (!response.succeeded())
        return {};

    std::string required;
    try {
        required = stringMember(models::JsonValue::parse(response.body), "required_version");
    } catch (const std::exception&) {
        return {};
    }
    const std::string& current = core::Config::instance().settings.launcher_version;
    // A missing or null required_version is no requirement. The match is textual: "1.0" against a
    // current "1.0.0" counts as a mismatch.
    if (required.empty() || required == current)
        return {};
    spdlog::warn("Version mismatch: current={} required={}", current, required);
    return required;
}

std::optional<LauncherVersions::Release>
LauncherVersions::newerRelease(const std::string& accessToken) {
    if (accessToken.empty())
        return std::nullopt;
    network::HttpClient http;
    http.token = accessToken;
    http.tokenOrigin = core::Config::instance().endpoints.base_url;
    const auto response = http.get(endpointUrl(core::Config::instance().endpoints.launcher_latest));
    if (!response.succeeded())
        return std::nullopt;

    std::string version;
    std::string notes;
    std::string downloadUrl;
    try {
        const auto answer = models::JsonValue::parse(response.body);
        version = stringMember(answer, "version");
        downloadUrl = stringMember(answer, "download_url");
        notes = stringMember(answer, "release_notes");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string& current = core::Config::instance().settings.launcher_version;
    const QVersionNumber published = QVersionNumber::fromString(models::qtText(version));
    // A version with no leading number, such as "beta", parses to zero segments and is no release.
    if (published.segmentCount() == 0)
        return std::nullopt;
    // Example: a published 1.10.0 against a current 1.9.2 compares 10 > 9, so it is newer. An
    // unparsable current has zero segments and compares lower, so any published version counts as
    // newer.
    if (QVersionNumber::compare(published, QVersionNumber::fromString(models::qtText(current))) <=
        0)
        return std::nullopt;
    spdlog::info("Launcher update available: {} -> {}", current, version);
    return Release{version, notes, downloadUrl};
}

std::optional<LauncherVersions::Release>
LauncherVersions::unannouncedRelease(const std::string& accessToken) {
    std::optional<Release> release = newerRelease(accessToken);
    if (!release)
        return std::nullopt;
    if (release->version == lastAnnounced()) {
        spdlog::debug("Launcher update {} was announced before", release->version);
        return std::nullopt;
    }
    // A version that cannot be remembered is still announced; it may then come again.
    std::string error;
    if (!platform::AtomicFile::write(platform::Paths::announcedVersionFile(),
                                     release->version + "\n", &error))
        spdlog::warn("Cannot remember the announced launcher version: {}", error);
    return release;
}

} // namespace orv::core

namespace orv::core {

std::string LauncherVersions::downloadPage(const Release& release, const std::string& fallback) {
    const QUrl url(models::qtText(release.downloadUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return fallback;
    return release.downloadUrl;
}

} // namespace orv::core
