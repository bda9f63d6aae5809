/*
 * Hands a URL to a replaceable handler, the desktop's by default; when the handler returns false,
 * a warning is logged and a modal box shows the text the player can select or copy.
 */
#include "app/DesktopOpener.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <spdlog/spdlog.h>

#include <utility>

namespace orv::app {

// The default handler is QDesktopServices::openUrl, so a refused URL yields false.
DesktopOpener::DesktopOpener(QObject* parent)
    : QObject(parent)
    , m_handler([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

void DesktopOpener::setHandler(Handler handler) {
    m_handler = std::move(handler);
}

bool DesktopOpener::open(const QUrl& url, const QString& shown, QWidget* parent) {
    if (m_handler(url))
        return true;
    spdlog::warn("The desktop could not open {}", url.toString().toStdString());
    // showFailure blocks in its own event loop, so open returns false only after the player has
    // closed the box.
    showFailure(shown, parent);
    return false;
}

void DesktopOpener::showFailure(const QString& shown, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, tr("Не удалось открыть"),
                    tr("Система не смогла это открыть. Откройте вручную:\n\n%1").arg(shown),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("openFailedBox"));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = box.addButton(tr("Копировать"), QMessageBox::ActionRole);
    box.setDefaultButton(box.addButton(tr("Закрыть"), QMessageBox::RejectRole));
    // Copying must not close the box: the player may want to read it again.
    copy->disconnect();
    // The box is the context object, so this connection ends when the box is destroyed at the end
    // of showFailure.
    connect(copy, &QPushButton::clicked, &box,
            [shown] { QGuiApplication::clipboard()->setText(shown); });
    box.exec();
}

} // namespace orv::app
