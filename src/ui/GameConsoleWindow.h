#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orv::ui {

// A window that follows the game's output while it runs. Lines arrive in floods (a modded game
// prints thousands at start-up), so they are gathered and added to the view in batches, and only
// the latest kMaxLines are kept.
class GameConsoleWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 5000;

    explicit GameConsoleWindow(const QString& serverName = {}, QWidget* parent = nullptr);
    ~GameConsoleWindow() override;

    void setServerName(const QString& serverName);
    void appendLine(const QString& line);
    void setFinished();

private:
    void flush();
    void copyAll();

    QPlainTextEdit* m_output = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_copyButton = nullptr;
    QStringList m_pending;
    QTimer m_flushTimer;
};

} // namespace orv::ui
