#pragma once

#include "models/Error.h"
#include "models/PackManifest.h"
#include "network/DownloadPolicy.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orv::pack {

// Downloads every file of a published pack as the launcher would, with its engine, and tells
// which ones a player could not install: missing, of another size or another digest. The files
// land in a scratch folder and are removed as soon as they checked out.
class PackCheck {
public:
    struct Problem {
        std::string path;   // as the manifest lists it
        std::string source; // the base address it was fetched from
        std::string reason; // "missing (HTTP 404)", "wrong size", "wrong SHA-256", ...
    };

    // The manifest at `url`, or why it cannot be used (unreachable, not a manifest, unsafe paths,
    // no files).
    static models::Result<models::PackManifest> fetchManifest(const std::string& url,
                                                              const std::string& token = {});

    void setPolicy(const network::DownloadPolicy& policy) { m_policy = policy; }
    void setAccessToken(const std::string& token, const std::string& origin);

    // Every file from `base_url` and then from each mirror, one batch per source. Runs an event
    // loop of its own on the calling thread until all are done.
    std::vector<Problem> run(const models::PackManifest& manifest,
                             const std::filesystem::path& scratch);

    static std::string reasonOf(const models::Error& failure);

private:
    std::vector<Problem> checkSource(const models::PackManifest& manifest,
                                     const std::string& baseUrl,
                                     const std::filesystem::path& scratch);

    network::DownloadPolicy m_policy;
    std::string m_token;
    std::string m_tokenOrigin;
};

} // namespace orv::pack
