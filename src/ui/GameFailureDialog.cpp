/*
 * Shows why a game run ended badly, built from a GameExit whose log path, crash report path and
 * last output lines are turned into Qt strings before any widget is made. The constructor stacks a
 * headline, a reason (only for a failed start), a hint, the output view, an optional crash report
 * row and the button row, in that order. buildOutput sets m_output only when there are lines, and
 * the final sizing depends on that. Neither open button opens anything itself: each emits
 * openFileRequested with its stored path, Copy puts the joined lines on the clipboard, and Close
 * accepts the dialog.
 */
#include "ui/GameFailureDialog.h"

#include "models/QtText.h"
#include "ui/ErrorText.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orv::ui {

using models::GameExit;

namespace {

// Small enough for a 1280×800 screen at 150 % scaling, with room to spare.
constexpr int kWidth = 680;
constexpr int kHeight = 480;

// The object name lets the label be found by name, and mouse selection lets the player copy a path
// or an error text out of it.
QLabel* wrappedLabel(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Paths and the server's texts end up here: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Falls back to the signal number when the name is empty or only whitespace. For example, an empty
// signalName with signal 9 gives "9", and " SIGKILL " gives "SIGKILL".
QString signalText(const GameExit& exit) {
    const QString name = models::qtText(exit.signalName).trimmed();
    return name.isEmpty() ? QString::number(exit.signal) : name;
}

} // namespace

// The members are filled in the initialiser list and the loop below, before any build step runs,
// because buildOutput, buildCrashReport and buildButtons read them.
GameFailureDialog::GameFailureDialog(const GameExit& exit, QWidget* parent)
    : QDialog(parent)
    , m_logFile(models::qtText(exit.logFile))
    , m_crashReport(models::qtText(exit.crashReport)) {
    for (const std::string& line : exit.lastLines)
        m_lastLines << models::qtText(line);

    setWindowTitle(tr("Игра завершилась с ошибкой"));
    // Without a parent there is no window to inherit the theme from.
    if (!parent)
        setStyleSheet(globalStyleSheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);

    auto* headlineLabel = wrappedLabel(headline(exit), "headlineLabel", this);
    QFont font = headlineLabel->font();
    font.setPointSize(14);
    font.setWeight(QFont::Bold);
    headlineLabel->setFont(font);
    headlineLabel->setStyleSheet(textColourRule(kErrorColour));
    layout->addWidget(headlineLabel);

    // Only a start failure has a start error to describe; an exit code or a signal is already in
    // the headline.
    if (exit.kind == GameExit::Kind::StartFailed)
        layout->addWidget(wrappedLabel(ErrorText::describe(exit.startError), "reasonLabel", this));

    auto* hint =
        wrappedLabel(tr("Если ошибка повторяется, отправьте журнал игры администрации сервера."),
                     "hintLabel", this);
    hint->setStyleSheet(textColourRule(kMutedTextColour));
    layout->addWidget(hint);

    buildOutput(layout);
    buildCrashReport(layout);
    buildButtons(layout);

    // Without output there is nothing to give the height to.
    const int height = m_output                      ? kHeight
                       : layout->hasHeightForWidth() ? layout->heightForWidth(kWidth)
                                                     : layout->sizeHint().height();
    // For example, content needing 300 px gives 680×300, while content needing 600 px, or any
    // dialog with output, is held to 680×480.
    resize(kWidth, std::min(height, kHeight));
}

GameFailureDialog::~GameFailureDialog() = default;

// Normal and ExitCode break out to the shared exit-code text after the switch, and so would any
// kind the switch does not list.
QString GameFailureDialog::headline(const GameExit& exit) {
    switch (exit.kind) {
    case GameExit::Kind::StartFailed:
        return tr("Игра не запустилась");
    case GameExit::Kind::Signal:
        return tr("Игра завершилась с ошибкой (сигнал %1)").arg(signalText(exit));
    case GameExit::Kind::Normal:
    case GameExit::Kind::ExitCode:
        break;
    }
    return tr("Игра завершилась с ошибкой (код %1)").arg(exit.exitCode);
}

// The caption is always added. With no lines, a muted label takes the view's place and m_output
// stays null, which the constructor's height choice and the disabled Copy button both rely on.
void GameFailureDialog::buildOutput(QLayout* layout) {
    auto* caption = new QLabel(tr("Последние строки вывода игры:"), this);
    caption->setObjectName(QStringLiteral("outputCaption"));
    layout->addWidget(caption);

    if (m_lastLines.isEmpty()) {
        auto* none = new QLabel(tr("Игра ничего не вывела."), this);
        none->setObjectName(QStringLiteral("noOutputLabel"));
        none->setStyleSheet(textColourRule(kMutedTextColour));
        layout->addWidget(none);
        return;
    }
    m_output = gameOutputView(this);
    // Unwrapped, a stack trace keeps its shape; long lines scroll.
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_output->setPlainText(m_lastLines.join(QLatin1Char('\n')));
    m_output->setMinimumHeight(120);
    layout->addWidget(m_output);
    // The end of the output is where the failure is.
    m_output->moveCursor(QTextCursor::End);
    // With wrapping off, stopping at the end of the last line could scroll the view sideways; the
    // start of that block keeps its beginning in sight.
    m_output->moveCursor(QTextCursor::StartOfBlock);
    m_output->ensureCursorVisible();
}

// Adds nothing when no crash report path is known. The label shows only the file name, so a long
// path cannot stretch the row, and the tooltip holds the full path.
void GameFailureDialog::buildCrashReport(QLayout* layout) {
    if (m_crashReport.isEmpty())
        return;
    auto* row = new QHBoxLayout;
    auto* label =
        wrappedLabel(tr("Игра сохранила отчёт о сбое: %1").arg(QFileInfo(m_crashReport).fileName()),
                     "crashReportLabel", this);
    label->setToolTip(m_crashReport);
    auto* open = actionButton(tr("Открыть отчёт о сбое"), "openCrashReportButton", this);
    open->setAutoDefault(false);
    // The lambda reads m_crashReport when the button is clicked, through the captured this.
    connect(open, &QPushButton::clicked, this, [this] { emit openFileRequested(m_crashReport); });
    row->addWidget(label, 1);
    row->addWidget(open);
    layout->addItem(row);
}

// Open log is disabled without a log path and Copy is disabled without lines. Close is the default
// button and takes the first focus, so Enter or a bare keypress closes the dialog.
void GameFailureDialog::buildButtons(QLayout* layout) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_openLogButton = actionButton(tr("Открыть журнал"), "openLogButton", this);
    m_openLogButton->setEnabled(!m_logFile.isEmpty());
    if (!m_logFile.isEmpty())
        m_openLogButton->setToolTip(m_logFile);
    m_copyButton = actionButton(tr("Копировать вывод"), "copyOutputButton", this);
    m_copyButton->setEnabled(!m_lastLines.isEmpty());
    m_closeButton = actionButton(tr("Закрыть"), "closeButton", this);
    m_closeButton->setDefault(true);
    m_closeButton->setFocus();

    // Buttons that do not close the dialog must not take Enter away from "Закрыть".
    m_openLogButton->setAutoDefault(false);
    m_copyButton->setAutoDefault(false);

    row->addWidget(m_openLogButton);
    row->addWidget(m_copyButton);
    row->addStretch();
    row->addWidget(m_closeButton);
    layout->addItem(row);

    connect(m_openLogButton, &QPushButton::clicked, this,
            [this] { emit openFileRequested(m_logFile); });
    connect(m_copyButton, &QPushButton::clicked, this, &GameFailureDialog::copyOutput);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Joined the same way as the view's text, so the clipboard holds exactly what the view shows.
void GameFailureDialog::copyOutput() {
    QGuiApplication::clipboard()->setText(m_lastLines.join(QLatin1Char('\n')));
}

} // namespace orv::ui
