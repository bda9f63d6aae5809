/*
 * Runs one Play request as a chain of steps, each begun with enter(): an access check, then a pack
 * install or repair, then finding or checking Java, then the launch. Every step except the install
 * calls the next one directly; the install answers through the installer's signals, which are
 * connected in installPack and handled in onInstallCompleted and onInstallFailed. One stop source
 * is shared with the installer and the Java manager, so cancel() reaches them at once, and
 * cancelled() turns a requested stop into a Cancelled result. finish() runs at most once, cuts
 * both connections and emits finished with the step the job reached.
 */
#include "core/PlayJob.h"

#include "core/AuthClient.h"
#include "core/Config.h"
#include "core/JavaManager.h"
#include "core/LaunchService.h"
#include "core/ManifestManager.h"
#include "core/PackInstaller.h"
#include "models/JvmArgs.h"
#include "models/QtText.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace orv::core {

namespace {

// The player's memory for the server, lowered to what the machine has: a heap larger than the
// physical memory swaps the whole desktop to a halt or gets the game killed.
Config::Memory launchMemory(const models::ServerInfo& server) {
    Config::Memory memory =
        Config::instance().memoryForServer(server.id, server.recommended_ram_mb);
    const int physicalMb = platform::Platform::physicalMemoryMb();
    // A physical size of zero or less counts as unknown and leaves the choice alone. For example,
    // 16384 MB on an 8192 MB machine becomes 8192, and a minimum of 2048 MB stays as it is.
    if (physicalMb > 0 && memory.maxMb > physicalMb) {
        spdlog::warn("Memory for {} lowered from {} MB to the machine's {} MB", server.id,
                     memory.maxMb, physicalMb);
        memory.maxMb = physicalMb;
        // Keeps the minimum no larger than the new maximum, so the heap range stays valid.
        memory.minMb = std::min(memory.minMb, physicalMb);
    }
    return memory;
}

} // namespace

using models::Error;
using models::ErrorCode;
using models::PlayStep;

PlayJob::PlayJob(Services services, PlayRequest request, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_request(std::move(request)) {
    // Registration lets these types travel through queued signal connections, including finished
    // and progress.
    qRegisterMetaType<PlayResult>();
    qRegisterMetaType<models::PlayStep>();
    qRegisterMetaType<models::DownloadProgress>();
}

void PlayJob::start() {
    // A second start() does nothing. A stop requested before the first one ends the job as
    // Cancelled without checking access.
    if (m_started)
        return;
    m_started = true;
    if (cancelled())
        return;
    checkAccess();
}

void PlayJob::cancel() {
    // request_stop is seen at once through every token handed out. The rest runs later on this
    // object's thread, where the installer's download batch is handled.
    m_stop.request_stop();
    // The installer waits for its downloads on this thread's event loop: end them from here.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A job that already finished, for example one that launched, is left alone.
            if (m_finished)
                return;
            if (m_step == PlayStep::Install)
                m_services.installer.cancel();
            cancelled();
        },
        Qt::QueuedConnection);
}

void PlayJob::enter(PlayStep step) {
    m_step = step;
    emit stepStarted(step);
}

void PlayJob::checkAccess() {
    enter(PlayStep::Access);
    // This call returns its answer directly. The stop is checked right after it, so a cancel made
    // during the check wins over its result.
    const AccessResult access = m_services.auth.checkServerAccess(m_request.server.id);
    if (cancelled())
        return;
    if (access.error.isError()) {
        finish(access.error);
        return;
    }
    if (!access.allowed) {
        Error refusal = Error::make(ErrorCode::Refused, "Access denied", m_request.server.id);
        refusal.serverMessage = access.reason;
        // The refusal flag and the server's own reason let the caller tell a denied player apart
        // from a failure.
        finish(std::move(refusal), true);
        return;
    }
    installPack();
}

void PlayJob::installPack() {
    enter(PlayStep::Install);
    PackInstaller& installer = m_services.installer;
    connect(&installer, &PackInstaller::progressUpdated, this, &PlayJob::progress);
    connect(&installer, &PackInstaller::installCompleted, this, &PlayJob::onInstallCompleted);
    connect(&installer, &PackInstaller::installFailed, this, &PlayJob::onInstallFailed);
    // With this token the installer ends quietly at its next step once a stop is requested.
    installer.setStopToken(m_stop.get_token());
    const std::string token = m_services.auth.accessToken();
    if (m_request.repair)
        installer.repair(m_request.server.id, token, m_request.server.pack_manifest_url);
    else
        installer.install(m_request.server, token);
    // A cancelled install ends without a word.
    if (!m_finished && !installer.isRunning() && m_stop.stop_requested())
        cancelled();
}

void PlayJob::onInstallFailed(const QString& serverId, const Error& error) {
    // The installer is shared: answers for another server's install, or any that arrive after the
    // job finished, are ignored.
    if (m_finished || serverId != models::qtText(m_request.server.id))
        return;
    m_services.installer.disconnect(this);
    spdlog::error("Install failed for {}: {}", m_request.server.id, error.detail);
    finish(error);
}

void PlayJob::onInstallCompleted(const QString& serverId) {
    if (m_finished || serverId != models::qtText(m_request.server.id))
        return;
    m_services.installer.disconnect(this);
    spdlog::info("Pack install completed for {}, launching...", m_request.server.id);
    // The signal carries only the id, so the manifest the install just saved is read back. Without
    // it there is no Java version or launch section to use.
    const auto manifest = ManifestManager().loadLocalManifest(m_request.server.id);
    if (!manifest) {
        finish(
            Error::make(ErrorCode::Internal, "No local manifest after the install",
                        platform::utf8String(platform::Paths::manifestFile(m_request.server.id))));
        return;
    }
    provideJava(*manifest);
}

void PlayJob::onJavaDownloadProgress(std::int64_t downloaded, std::int64_t total) {
    models::DownloadProgress record;
    record.totalFiles = 1;
    // One file counts as done only when the total is known and reached. For example, 50 of 100
    // bytes gives 0, and a total of 0 always gives 0.
    record.completedFiles = total > 0 && downloaded >= total ? 1 : 0;
    record.totalBytes = total;
    record.downloadedBytes = downloaded;
    record.currentFile = "Java";
    record.currentFileBytes = downloaded;
    record.currentFileTotal = total;
    emit progress(record);
}

void PlayJob::provideJava(const models::PackManifest& manifest) {
    m_javaVersion = manifest.java_version;
    enter(PlayStep::Java);
    JavaManager& java = m_services.java;
    // Reported from the transfer engine's thread while this one waits in ensureJava: a queued
    // call would arrive only after the download. The slot only passes the count on.
    connect(&java, &JavaManager::downloadProgress, this, &PlayJob::onJavaDownloadProgress,
            Qt::DirectConnection);
    java.setStopToken(m_stop.get_token());
    // The player's choice is checked, never quietly replaced: they would not learn that the
    // Java they picked is not the one that runs.
    const std::string chosen = Config::instance().javaPathForServer(m_request.server.id);
    // An empty path means the player chose no Java, so ensureJava may provide one. Otherwise only
    // the chosen path is checked against the manifest's major version.
    auto found = chosen.empty() ? java.ensureJava(m_javaVersion)
                                : java.checkJava(std::filesystem::path(chosen), m_javaVersion);
    // Cut right after the blocking call, so later progress from the Java manager does not reach
    // this job.
    java.disconnect(this);
    if (cancelled())
        return;
    if (!found) {
        finish(found.error());
        return;
    }
    launch(manifest, *found);
}

LaunchParams PlayJob::launchParams(const models::PackManifest& manifest,
                                   const std::filesystem::path& java) {
    const models::ServerInfo& server = m_request.server;
    const models::UserProfile& profile = m_services.auth.profile();
    LaunchParams params;
    params.serverId = server.id;
    params.serverName = server.name;
    params.javaPath = java;
    // Found or checked for exactly this major version.
    params.javaVersion = m_javaVersion;
    params.gameDir = platform::Paths::instanceDir(server.id);
    params.launch = manifest.launch;
    params.uuid = profile.uuid;
    params.username = profile.username;
    params.displayName = profile.display_name;
    params.accessToken = m_services.auth.accessToken();
    params.clientVersion = server.client_version;
    params.serverAddress = server.address;
    // The memory is capped at the machine's physical memory; see launchMemory.
    const Config::Memory memory = launchMemory(server);
    params.minRamMb = memory.minMb;
    params.maxRamMb = memory.maxMb;
    return params;
}

void PlayJob::launch(const models::PackManifest& manifest, const std::filesystem::path& java) {
    enter(PlayStep::Launch);
    LaunchParams params = launchParams(manifest, java);
    // The settings dialog refuses bad arguments; a hand-edited file may still hold some.
    const std::string typed = Config::instance().jvmArgsForServer(m_request.server.id);
    // Unusable arguments stop the launch with BadJvmArgs, and the typed text is kept as the
    // detail.
    const models::JvmArgs::Parsed extra = models::JvmArgs::parse(typed);
    if (!extra.ok()) {
        finish(Error::make(ErrorCode::BadJvmArgs,
                           "The server's JVM arguments cannot be used: " +
                               models::JvmArgs::describe(extra),
                           typed));
        return;
    }
    params.extraJvmArgs = extra.arguments;
    const auto started = m_services.launcher.launch(params);
    if (!started) {
        finish(started.error());
        return;
    }
    // A default Error tells finish the game was started.
    finish({});
}

bool PlayJob::cancelled() {
    // Returns true for any requested stop, even after finishing, so callers stop at once. The
    // Cancelled result is produced only once.
    if (!m_stop.stop_requested())
        return false;
    if (!m_finished)
        finish(Error::make(ErrorCode::Cancelled, "Play cancelled", m_request.server.id));
    return true;
}

void PlayJob::finish(Error error, bool refused) {
    if (m_finished)
        return;
    m_finished = true;
    // Both disconnects run on every way out, so a later install or Java download cannot reach a
    // finished job.
    m_services.installer.disconnect(this);
    m_services.java.disconnect(this);
    PlayResult result;
    // The step is the last one entered, so a failure names the stage where it happened.
    result.step = m_step;
    result.error = std::move(error);
    result.javaVersion = m_javaVersion;
    result.refused = refused;
    if (result.succeeded())
        spdlog::info("Play of {} started the game", m_request.server.id);
    else
        spdlog::info("Play of {} ended in the {} step: {}", m_request.server.id,
                     models::playStepName(result.step), result.error.describe());
    emit finished(result);
}

} // namespace orv::core
