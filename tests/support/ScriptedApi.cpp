/*
 * Scripts the routes a launcher session needs on a local TestHttpServer. These cover health,
 * update checks, sign-in, the profile, the server list and access to the one scripted server. The
 * constructor installs fixed answers. servePack builds a models::PackManifest from the given bytes
 * and registers one ranged route per file plus the manifest route. The URL helpers and
 * fileRequests all derive paths from the same /packs/<id>/ prefix, so they line up with the
 * registered routes. servePack has to run before a client fetches the manifest, since until then
 * that path has no route.
 */
#include "support/ScriptedApi.h"

#include "BuildInfo.h"
#include "models/PackManifest.h"
#include "support/TestFiles.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace orv::test {

ScriptedApi::ScriptedApi(int recommendedRamMb) {
    m_http.route("GET", "/api/health/", TestHttpServer::respond(200, R"({"status":"ok"})"));
    m_http.route("GET", "/api/launcher/check", TestHttpServer::respond(200, "{}"));
    // Answers with kVersion, the version this build carries, so the reported latest release equals
    // the running one.
    m_http.route("GET", "/api/launcher/latest",
                 TestHttpServer::respond(200, nlohmann::json{{"version", orv::kVersion},
                                                             {"download_url", ""},
                                                             {"release_notes", ""}}
                                                  .dump()));
    const nlohmann::json profile{{"uuid", "0f6e1c2a-0000-4000-8000-000000000001"},
                                 {"username", "tester"},
                                 {"display_name", "Тестовый игрок"}};
    const nlohmann::json tokens{{"access_token", "access-1"},
                                {"refresh_token", "refresh-1"},
                                {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600}};
    m_http.route("POST", "/api/auth/login",
                 TestHttpServer::respond(
                     200, nlohmann::json{{"tokens", tokens}, {"profile", profile}}.dump()));
    m_http.route("GET", "/api/auth/me", TestHttpServer::respond(200, profile.dump()));
    m_http.route("POST", "/api/auth/logout", TestHttpServer::respond(200, "{}"));
    const nlohmann::json server{{"id", kScriptedServerId},
                                {"name", kScriptedServerName},
                                {"description", "Ванильное выживание"},
                                {"client_version", "1.20.1"},
                                {"loader", "fabric"},
                                {"pack_manifest_url", manifestUrl()},
                                {"recommended_ram_mb", recommendedRamMb}};
    m_http.route("GET", "/api/servers/",
                 TestHttpServer::respond(200, nlohmann::json{{"servers", {server}}}.dump()));
    m_http.route("GET", std::string("/api/servers/") + kScriptedServerId + "/access",
                 TestHttpServer::respond(200, R"({"allowed":true,"reason":""})"));
}

std::string ScriptedApi::manifestUrl() const {
    return m_http.url(std::string("/packs/") + kScriptedServerId + "/manifest.json");
}

std::string ScriptedApi::fileUrl(const std::string& path) const {
    return m_http.url(std::string("/packs/") + kScriptedServerId + "/files/" + path);
}

void ScriptedApi::servePack(const std::vector<PackFile>& files, int javaVersion,
                            const models::LaunchConfig& launch,
                            const std::map<std::string, std::string>& served) {
    models::PackManifest manifest;
    manifest.pack_id = kScriptedServerId;
    manifest.version = "1";
    manifest.base_url = m_http.url(std::string("/packs/") + kScriptedServerId + "/files/");
    manifest.java_version = javaVersion;
    manifest.launch = launch;
    for (const auto& file : files) {
        // The hash and size always come from file.bytes, even when `served` replaces the bytes on
        // the wire; that mismatch is how a download that never verifies is scripted.
        models::ManifestFile entry{file.path, sha256Of(file.bytes),
                                   static_cast<std::int64_t>(file.bytes.size())};
        // A file with a group is marked optional; an empty group leaves it required.
        entry.optional = !file.group.empty();
        entry.group = file.group;
        manifest.files.push_back(entry);
        const auto replaced = served.find(file.path);
        m_http.route(
            "GET", std::string("/packs/") + kScriptedServerId + "/files/" + file.path,
            TestHttpServer::rangedFile(replaced != served.end() ? replaced->second : file.bytes));
    }
    m_http.route("GET", std::string("/packs/") + kScriptedServerId + "/manifest.json",
                 TestHttpServer::respond(200, nlohmann::json(manifest).dump()));
}

int ScriptedApi::fileRequests(const std::string& path) const {
    const std::string wanted = std::string("/packs/") + kScriptedServerId + "/files/" + path;
    int count = 0;
    for (const auto& request : m_http.requests())
        if (request.method == "GET" && request.path == wanted)
            ++count;
    return count;
}

} // namespace orv::test
