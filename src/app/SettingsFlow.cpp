#include "app/SettingsFlow.h"

#include "app/DesktopOpener.h"
#include "app/ServerListFlow.h"
#include "app/ServiceThread.h"
#include "core/AuthClient.h"
#include "core/Config.h"
#include "core/JavaManager.h"
#include "core/ManifestManager.h"
#include "models/QtText.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "ui/SettingsDialog.h"

#include <QCoreApplication>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orv::app {

namespace {

using models::qtStrings;
using models::qtText;
using models::stdStrings;

// What the check of a player's Java found: the version it reports (0: it did not run or named
// none; -1: no such file) and the version the installed pack needs (0: not installed yet).
struct JavaCheckResult {
    int found = 0;
    int needed = 0;
};

QString javaCheckText(const JavaCheckResult& check, bool& ok) {
    ok = false;
    if (check.found < 0)
        return SettingsFlow::tr("Файл не найден. Укажите полный путь к java.");
    if (check.found == 0)
        return SettingsFlow::tr("Не запускается или не сообщает свою версию.");
    if (check.needed <= 0) {
        ok = true;
        return SettingsFlow::tr("Java %1. Нужную версию лаунчер узнает при установке сборки.")
            .arg(check.found);
    }
    if (check.found != check.needed)
        return SettingsFlow::tr("Java %1, а сборке нужна Java %2.")
            .arg(check.found)
            .arg(check.needed);
    ok = true;
    return SettingsFlow::tr("Java %1 — подходит.").arg(check.found);
}

} // namespace

SettingsFlow::SettingsFlow(Services services, const ServerListFlow& list, QWidget& window,
                           DesktopOpener& opener, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_list(list)
    , m_window(window)
    , m_opener(opener) {}

void SettingsFlow::exec() {
    // Below this the game does not start at all; above the machine's memory it swaps or dies.
    constexpr int kRamFloorMb = 512;
    auto* dialog = new ui::SettingsDialog(&m_window);
    auto& config = core::Config::instance();
    const int physicalMb = platform::Platform::physicalMemoryMb();
    dialog->setRamRange(kRamFloorMb, physicalMb > 0 ? physicalMb : config.settings.max_ram_mb);
    // With a server selected the dialog edits that server's memory, else the defaults. A copy:
    // a list that arrives while the dialog runs replaces the servers.
    std::optional<models::ServerInfo> server;
    if (const models::ServerInfo* selected = m_list.selected())
        server = *selected;
    // The groups are saved only once the dialog has shown them: else Apply would turn them off.
    auto groupsShown = std::make_shared<bool>(false);
    if (server) {
        const auto memory = config.memoryForServer(server->id, server->recommended_ram_mb);
        dialog->setServer(qtText(server->name), server->recommended_ram_mb);
        dialog->setRamValues(memory.minMb, memory.maxMb);
    } else {
        dialog->setRamValues(config.settings.min_ram_mb, config.settings.default_ram_mb);
    }
    const QString dataDir = qtText(platform::utf8String(platform::Paths::dataDir()));
    dialog->setDataDir(dataDir);
    dialog->setShowGameConsole(config.settings.show_game_console);
    dialog->setLanguage(qtText(config.settings.language));
    if (server) {
        connect(dialog, &ui::SettingsDialog::javaPathChanged, dialog,
                [this, dialog, id = server->id](const QString& path) {
                    checkJavaPath(dialog, id, path);
                });
        dialog->setJavaSettings(qtText(config.javaPathForServer(server->id)),
                                qtText(config.jvmArgsForServer(server->id)));
        showOptionalGroups(dialog, *server, groupsShown);
    }
    connect(dialog, &ui::SettingsDialog::openDataDirRequested, dialog, [this, dialog, dataDir] {
        m_opener.open(QUrl::fromLocalFile(dataDir), dataDir, dialog);
    });
    connect(dialog, &ui::SettingsDialog::repairRequested, dialog, [this, dialog] {
        dialog->reject();
        emit repairRequested();
    });

    if (dialog->exec() == QDialog::Accepted)
        save(*dialog, server ? &*server : nullptr, *groupsShown);
    dialog->deleteLater();
}

void SettingsFlow::save(const ui::SettingsDialog& dialog, const models::ServerInfo* server,
                        bool groupsShown) {
    auto& config = core::Config::instance();
    if (server != nullptr) {
        config.setMemoryForServer(server->id, {dialog.minRam(), dialog.maxRam()});
        config.setJavaPathForServer(server->id, dialog.javaPath().toStdString());
        config.setJvmArgsForServer(server->id, dialog.jvmArgs().trimmed().toStdString());
        if (groupsShown)
            config.setEnabledGroupsForServer(server->id, stdStrings(dialog.enabledGroups()));
    } else {
        config.settings.default_ram_mb = dialog.maxRam();
        config.settings.min_ram_mb = dialog.minRam();
    }
    config.settings.show_game_console = dialog.showGameConsole();
    config.settings.language = dialog.language().toStdString();
    config.save(platform::Paths::configFile());
}

void SettingsFlow::checkJavaPath(ui::SettingsDialog* dialog, const std::string& serverId,
                                 const QString& path) {
    // A result for a path the player has since changed is dropped.
    m_services.thread.post(
        dialog,
        [this, id = serverId, exe = std::filesystem::path(path.toStdString())] {
            JavaCheckResult check;
            std::error_code ec;
            if (!exe.is_absolute() || !std::filesystem::is_regular_file(exe, ec))
                check.found = -1;
            else
                check.found = m_services.java.probeJavaVersion(exe);
            if (const auto manifest = core::ManifestManager().loadLocalManifest(id))
                check.needed = manifest->java_version;
            return check;
        },
        [dialog, path](const JavaCheckResult& check) {
            if (dialog->javaPath() != path)
                return;
            bool ok = false;
            const QString text = javaCheckText(check, ok);
            dialog->setJavaCheck(ok, text);
        });
}

namespace {

// The groups a pack offers, each with the description its manifest gives (may be empty).
QList<ui::OptionalGroupItem> offeredGroupItems(const models::PackManifest& manifest) {
    QList<ui::OptionalGroupItem> items;
    for (const std::string& name : core::ManifestManager::offeredGroups(manifest)) {
        const auto description = manifest.group_descriptions.find(name);
        items.append({qtText(name), description == manifest.group_descriptions.end()
                                        ? QString()
                                        : qtText(description->second)});
    }
    return items;
}

} // namespace

void SettingsFlow::showOptionalGroups(ui::SettingsDialog* dialog, const models::ServerInfo& server,
                                      std::shared_ptr<bool> shown) {
    // The installed pack says which groups it offers; a server not installed yet asks its
    // published manifest. Either may take a while, so off this thread.
    m_services.thread.post(
        dialog,
        [this, server] {
            core::ManifestManager manifests;
            manifests.setStopToken(m_services.shutdown);
            if (const auto local = manifests.loadLocalManifest(server.id))
                return offeredGroupItems(*local);
            if (server.pack_manifest_url.empty())
                return QList<ui::OptionalGroupItem>{};
            const auto published =
                manifests.fetchManifest(server.pack_manifest_url, m_services.auth.accessToken());
            if (!published)
                return QList<ui::OptionalGroupItem>{};
            return offeredGroupItems(*published);
        },
        [dialog, id = server.id, shown](const QList<ui::OptionalGroupItem>& offered) {
            if (offered.isEmpty())
                return;
            dialog->setOptionalGroups(
                offered, qtStrings(core::Config::instance().enabledGroupsForServer(id)));
            *shown = true;
        });
}

} // namespace orv::app
