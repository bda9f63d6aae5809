#include "app/LinkFlow.h"

#include "app/PlayLink.h"
#include "app/ServerListFlow.h"
#include "models/QtText.h"

#include <QMessageBox>
#include <QPushButton>

#include <spdlog/spdlog.h>

#include <optional>
#include <utility>

namespace orv::app {

LinkFlow::LinkFlow(ServerListFlow& list, QWidget& window, BusyReason busy, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_window(window)
    , m_busy(std::move(busy)) {}

void LinkFlow::open(const QString& link) {
    const std::optional<std::string> id = PlayLink::serverId(link);
    if (!id)
        return;
    // A link never breaks into a game or a Play: the player is busy with one already.
    if (const std::string busy = m_busy(); !busy.empty()) {
        spdlog::info("Ignoring the link to server {}: {}", *id, busy);
        return;
    }
    if (!m_waitingId.empty())
        spdlog::info("The link to server {} replaces the one to {}", *id, m_waitingId);
    closeQuestion();
    m_waitingId = *id;
    // The list on screen is the one the player sees; anywhere else (sign-in, no connection, a
    // failed Play) the link waits for the next list.
    if (m_list.isShown()) {
        ask();
        return;
    }
    spdlog::info("The link to server {} waits for the server list", *id);
}

void LinkFlow::onListLoaded() {
    if (!m_waitingId.empty())
        ask();
}

void LinkFlow::ask() {
    const std::string id = std::exchange(m_waitingId, std::string());
    const models::ServerInfo* server = m_list.find(id);
    if (server == nullptr) {
        spdlog::warn("Ignoring the link to server {}: it is not in the server list", id);
        return;
    }
    m_list.select(id);
    const QString name = models::qtText(server->name.empty() ? server->id : server->name);
    // Not modal in a loop of its own: a newer link, a session that expires or the end of the
    // launcher can close it.
    auto* box = new QMessageBox(QMessageBox::Question, tr("Игра по ссылке"),
                                tr("Играть на %1?").arg(name), QMessageBox::NoButton, &m_window);
    box->setObjectName(QStringLiteral("playLinkQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* playButton = box->addButton(tr("Играть"), QMessageBox::AcceptRole);
    box->setDefaultButton(playButton);
    box->setEscapeButton(box->addButton(tr("Отмена"), QMessageBox::RejectRole));
    connect(box, &QMessageBox::finished, this, [this, box, playButton, id] {
        if (box->clickedButton() != playButton) {
            spdlog::info("The player declined the link to server {}", id);
            return;
        }
        play(id);
    });
    m_question = box;
    box->open();
}

void LinkFlow::play(const std::string& id) {
    // The answer may come after things moved on: the list may be gone or a Play begun.
    if (!m_busy().empty() || !m_list.isShown() || m_list.find(id) == nullptr) {
        spdlog::info("Not playing on server {} from its link: the server list has changed", id);
        return;
    }
    m_list.select(id);
    emit playRequested(models::qtText(id));
}

void LinkFlow::closeQuestion() {
    if (m_question == nullptr)
        return;
    m_question->disconnect(this);
    m_question->close();
}

} // namespace orv::app
