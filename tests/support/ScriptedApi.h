#pragma once

#include "models/LaunchConfig.h"
#include "support/TestHttpServer.h"

#include <map>
#include <string>
#include <vector>

namespace orv::test {

constexpr const char* kScriptedServerId = "survival";
inline const char* const kScriptedServerName = "Выживание";

// One file of a scripted pack.
struct PackFile {
    std::string path;
    std::string bytes;
    // Non-empty: an optional file of this group.
    std::string group{};
};

// The community API as a scripted server on 127.0.0.1, for tests that drive the real controller:
// one account (any e-mail and password sign in as "Тестовый игрок"), one server ("survival",
// "Выживание") and its pack. Each route can be replaced by a test to make one answer fail.
class ScriptedApi {
public:
    // The server recommends `recommendedRamMb` (1024 unless given).
    explicit ScriptedApi(int recommendedRamMb = 1024);

    TestHttpServer& http() { return m_http; }
    std::string url(const std::string& path) const { return m_http.url(path); }
    std::string manifestUrl() const;
    std::string fileUrl(const std::string& path) const;

    // The manifest lists `files`; each is served with its bytes, unless `served` names other
    // bytes for it (a file that arrives damaged every time).
    void servePack(const std::vector<PackFile>& files, int javaVersion,
                   const models::LaunchConfig& launch,
                   const std::map<std::string, std::string>& served = {});

    // GET requests for one pack file since the last clearRequests().
    int fileRequests(const std::string& path) const;

private:
    TestHttpServer m_http;
};

} // namespace orv::test
