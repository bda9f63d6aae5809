/*
 * Checks a published pack the way the launcher would fetch it. fetchManifest downloads a manifest
 * and refuses it if it does not parse, has unsafe paths or lists no files. run downloads every
 * file from base_url and then from each mirror through DownloadManager, one batch per source, into
 * the scratch folder, deleting each completed file. Failures are mapped back to manifest paths by
 * destination or address and reduced to short reasons by reasonOf. setPolicy and setAccessToken
 * take effect on the following run.
 */
#include "PackCheck.h"

#include "core/ManifestManager.h"
#include "models/JsonValue.h"
#include "network/DownloadManager.h"
#include "network/HttpClient.h"
#include "network/HttpError.h"
#include "platform/FileSystem.h"

#include <QEventLoop>
#include <QUrl>

#include <algorithm>
#include <map>
#include <system_error>

namespace orv::pack {

namespace fs = std::filesystem;
using models::Error;
using models::ErrorCode;
using models::PackManifest;

namespace {

// As the launcher builds a file's address: every byte but the unreserved ones and "/" encoded.
std::string percentEncoded(const std::string& path) {
    // "/" stays unencoded so folders remain separators: "mods/my mod.jar" becomes
    // "mods/my%20mod.jar".
    return QUrl::toPercentEncoding(QString::fromStdString(path), QByteArrayLiteral("/"))
        .toStdString();
}

} // namespace

models::Result<PackManifest> PackCheck::fetchManifest(const std::string& url,
                                                      const std::string& token) {
    network::HttpClient http;
    http.token = token;
    // The token is tied to the manifest's own address as its origin.
    http.tokenOrigin = url;
    const network::HttpResponse response = http.get(url);
    if (!response.succeeded())
        return network::httpError(response, url);
    PackManifest manifest;
    try {
        // Any parse or conversion exception reports BadAnswer with its message.
        manifest = models::JsonValue::parse(response.body).get<PackManifest>();
    } catch (const std::exception& e) {
        return Error::make(ErrorCode::BadAnswer, std::string("Not a pack manifest: ") + e.what(),
                           url);
    }
    // The same path check that ManifestBuilder applies before publishing.
    if (std::string unsafe = core::ManifestManager::unsafePathError(manifest); !unsafe.empty())
        return Error::make(ErrorCode::InvalidPack, unsafe, url);
    if (manifest.files.empty())
        return Error::make(ErrorCode::InvalidPack, "The manifest lists no files", url);
    return manifest;
}

void PackCheck::setAccessToken(const std::string& token, const std::string& origin) {
    m_token = token;
    m_tokenOrigin = origin;
}

std::vector<PackCheck::Problem> PackCheck::run(const PackManifest& manifest,
                                               const fs::path& scratch) {
    // The base address first, then each mirror; each source's problems are sorted by path and
    // appended in that order.
    std::vector<Problem> problems = checkSource(manifest, manifest.base_url, scratch);
    for (const std::string& mirror : manifest.mirrors) {
        std::vector<Problem> more = checkSource(manifest, mirror, scratch);
        problems.insert(problems.end(), more.begin(), more.end());
    }
    return problems;
}

std::vector<PackCheck::Problem> PackCheck::checkSource(const PackManifest& manifest,
                                                       const std::string& baseUrl,
                                                       const fs::path& scratch) {
    // A failure names the file's destination, or its address when the exchange itself failed.
    std::map<std::string, std::string> pathOf;
    std::vector<network::DownloadTask> tasks;
    for (const models::ManifestFile& file : manifest.files) {
        network::DownloadTask task;
        task.url = baseUrl + percentEncoded(file.path);
        task.destPath = platform::utf8String(scratch / platform::utf8Path(file.path));
        task.sha256 = file.sha256;
        task.size = file.size;
        // Keyed by both destination and address, since a failure's subject may be either; emplace
        // keeps the first path if two files share one.
        pathOf.emplace(task.destPath, file.path);
        pathOf.emplace(task.url, file.path);
        tasks.push_back(std::move(task));
    }

    network::DownloadManager downloads;
    downloads.setPolicy(m_policy);
    downloads.setAccessToken(m_token, m_tokenOrigin);
    QEventLoop loop;
    // A checked file is of no further use; a large pack need not fit on this disk at once.
    QObject::connect(&downloads, &network::DownloadManager::fileCompleted, &loop,
                     [](const QString& path) {
                         std::error_code ignored;
                         // A failed removal is ignored; the check result does not depend on it.
                         fs::remove(platform::utf8Path(path.toStdString()), ignored);
                     });
    bool done = false;
    QObject::connect(&downloads, &network::DownloadManager::allCompleted, &loop,
                     [&loop, &done](bool) {
                         done = true;
                         loop.quit();
                     });
    downloads.addTasks(std::move(tasks));
    downloads.start();
    if (!done)
        loop.exec();

    std::vector<Problem> problems;
    for (const Error& failure : downloads.failures()) {
        // A subject found under neither key is reported as it stands.
        const auto found = pathOf.find(failure.subject);
        problems.push_back(
            {found == pathOf.end() ? failure.subject : found->second, baseUrl, reasonOf(failure)});
    }
    std::sort(problems.begin(), problems.end(),
              [](const Problem& a, const Problem& b) { return a.path < b.path; });
    return problems;
}

std::string PackCheck::reasonOf(const Error& failure) {
    if (failure.code == ErrorCode::NotFound)
        return "missing (HTTP " + std::to_string(failure.httpStatus) + ")";
    // A body longer than the listed size is cut off as it arrives, before any check.
    if (failure.detail.starts_with("Size mismatch") ||
        failure.detail.find("File larger than the expected") != std::string::npos)
        return "wrong size";
    if (failure.detail.starts_with("SHA-256 mismatch"))
        return "wrong SHA-256";
    // Other failures keep their detail, prefixed with the status when there is one, as in "HTTP
    // 500: ...".
    std::string reason = failure.detail;
    if (failure.httpStatus != 0)
        reason = "HTTP " + std::to_string(failure.httpStatus) + ": " + reason;
    return reason;
}

} // namespace orv::pack
