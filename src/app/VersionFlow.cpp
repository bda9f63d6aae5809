/*
 * Decides whether this launcher version may run and announces newer releases, with notices that
 * can open the community site through the DesktopOpener. checkRequiredNow asks
 * LauncherVersions::requiredInstead on the calling thread and blocks until it answers.
 * checkRequired posts the same question to the ServiceThread and, when an answer names a version,
 * hides the window, shows the notice and then queues the application's quit. checkForUpdate asks
 * about an unannounced release only when the configuration allows it, and it offers that release's
 * download page.
 */
#include "app/VersionFlow.h"

#include "app/DesktopOpener.h"
#include "app/ServiceThread.h"
#include "core/AuthClient.h"
#include "core/Config.h"
#include "models/QtText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <optional>
#include <string>

namespace orv::app {

namespace {

// Shown in the required-version notice and handed to downloadPage as the page for a release.
constexpr const char* kCommunitySite = "https://orv.example";

} // namespace

using models::qtText;

VersionFlow::VersionFlow(core::AuthClient& auth, ServiceThread& thread, QWidget& window,
                         DesktopOpener& opener, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_thread(thread)
    , m_window(window)
    , m_opener(opener) {}

bool VersionFlow::checkRequiredNow() {
    const std::string required = core::LauncherVersions::requiredInstead();
    // An empty answer means no other version is required, so this one runs.
    if (required.empty())
        return true;
    showRequired(required);
    return false;
}

void VersionFlow::checkRequired() {
    // The first lambda does the exchange; its string is passed to the second, which either lets
    // start-up go on or stops it.
    m_thread.post(
        this, [] { return core::LauncherVersions::requiredInstead(); },
        [this](const std::string& required) {
            if (required.empty()) {
                emit allowed();
                return;
            }
            // Hidden first, so that the player is left with only the notice before the launcher
            // ends.
            m_window.hide();
            showRequired(required);
            // Queued with a zero delay, not called, so that the event loop takes the quit only
            // after the notice has closed.
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        });
}

void VersionFlow::showRequired(const std::string& required) {
    const std::string& current = core::Config::instance().settings.launcher_version;
    const QString site = QString::fromLatin1(kCommunitySite);
    // Built without a parent, so it shows even while the main window is hidden or not yet built.
    QMessageBox box(QMessageBox::Warning, tr("Требуется обновление"),
                    tr("Ваша версия лаунчера (%1) устарела.\n\nТребуется версия: "
                       "%2\n\nСкачайте новую версию на сайте:\n%3")
                        .arg(qtText(current), qtText(required), site));
    box.setObjectName(QStringLiteral("versionRequiredBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* goToSite = box.addButton(tr("Перейти на сайт"), QMessageBox::ActionRole);
    box.addButton(tr("Закрыть"), QMessageBox::RejectRole);
    // A site that does not open keeps the notice: the player copies the address from it.
    do {
        // The site button with an open that fails shows the notice again; the close button, or one
        // that opened the site, ends the loop.
        box.exec();
    } while (box.clickedButton() == goToSite && !m_opener.open(QUrl(site), site, &box));
}

void VersionFlow::checkForUpdate() {
    if (!core::Config::instance().settings.check_launcher_updates)
        return;
    m_thread.post(
        this, [this] { return core::LauncherVersions::unannouncedRelease(m_auth.accessToken()); },
        [this](std::optional<core::LauncherVersions::Release> release) {
            // An empty optional means there is nothing new to announce.
            if (release)
                showUpdateNotice(*release);
        });
}

void VersionFlow::showUpdateNotice(const core::LauncherVersions::Release& release) {
    QString text = tr("Доступна новая версия лаунчера (%1).\nПожалуйста, скачайте её с сайта.")
                       .arg(qtText(release.version));
    if (!release.releaseNotes.empty())
        text += QStringLiteral("\n\n") + qtText(release.releaseNotes);
    QMessageBox box(QMessageBox::Information, tr("Обновление доступно"), text,
                    QMessageBox::NoButton, &m_window);
    QPushButton* download = box.addButton(tr("Скачать"), QMessageBox::AcceptRole);
    // Close is the default, so Enter alone never opens the browser.
    box.setDefaultButton(box.addButton(tr("Закрыть"), QMessageBox::RejectRole));
    box.exec();
    // Escape or the window's close button also lands here and opens nothing.
    if (box.clickedButton() != download)
        return;
    const std::string page = core::LauncherVersions::downloadPage(release, kCommunitySite);
    spdlog::info("Opening the launcher download page {}", page);
    m_opener.open(QUrl(qtText(page)), qtText(page), &m_window);
}

} // namespace orv::app
