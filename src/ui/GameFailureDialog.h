#pragma once

#include "models/GameExit.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orv::ui {

// Explains a game run that ended badly: how it ended, the last lines it printed, and where its
// log and crash report are. Opening a file is left to the caller, through openFileRequested.
class GameFailureDialog : public QDialog {
    Q_OBJECT

public:
    explicit GameFailureDialog(const models::GameExit& exit, QWidget* parent = nullptr);
    ~GameFailureDialog() override;

    // "Игра завершилась с ошибкой (код 1)", "... (сигнал SIGKILL)", "Игра не запустилась".
    static QString headline(const models::GameExit& exit);

signals:
    void openFileRequested(const QString& path);

private:
    void buildOutput(QLayout* layout);
    void buildCrashReport(QLayout* layout);
    void buildButtons(QLayout* layout);
    void copyOutput();

    QString m_logFile;
    QString m_crashReport;
    QStringList m_lastLines;
    QPlainTextEdit* m_output = nullptr;
    QPushButton* m_openLogButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace orv::ui
