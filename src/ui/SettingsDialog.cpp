/*
 * Builds the settings dialog: a scrolling pane of groups for memory, Java, optional groups,
 * language, data and service, above an Apply/Cancel bar that stays in view, with the height kept
 * within the display. The controller fills it through the setters. Each setter that shows or hides
 * a row calls refit, which repeats the fit within the size the last fitInto was given. showEvent
 * fits again once layout has run. A Java path leaves through javaPathChanged and its verdict
 * returns through setJavaCheck; m_javaCheck holds that state for m_checkedJavaPath. accept checks
 * the RAM order, then the JVM arguments, then Java, and focuses the first field that fails.
 */
#include "ui/SettingsDialog.h"

#include "models/JvmArgs.h"
#include "ui/RamSpinBox.h"
#include "ui/ScreenFit.h"
#include "ui/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace orv::ui {

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Настройки"));
    // The width is fixed, so only the height is ever fitted; fitInto keeps width() and derives the
    // pane's width from it.
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);

    // The groups scroll on a display too small (or too scaled) to hold them all.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("settingsScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus); // no invisible stop between the controls
    // A resizable widget follows the viewport's width, so wrapped labels wrap to it instead of
    // widening the pane past the hidden horizontal bar.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pane is what scrolls. The focus handler below tests against it, and fitInto measures it.
    m_settingsPane = new QWidget(scroller);
    auto* paneLayout = new QVBoxLayout(m_settingsPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    scroller->setWidget(m_settingsPane);
    // Whatever brings a control the focus (Tab, a shortcut, a refused value), it scrolls into
    // view: a focus nobody sees is no focus.
    connect(qApp, &QApplication::focusChanged, this, [this, scroller](QWidget*, QWidget* now) {
        // Only focus moving onto a control inside the pane scrolls it. Focus on the button box, or
        // a null `now` when the application loses focus, leaves the scroll position alone.
        if (now != nullptr && m_settingsPane->isAncestorOf(now))
            scroller->ensureWidgetVisible(now);
    });

    auto* memoryGroup = new QGroupBox(tr("Память (RAM)"), this);
    auto* memoryLayout = new QFormLayout(memoryGroup);
    // The theme's group box padding is the inset; no layout margins on top of it.
    memoryLayout->setContentsMargins(0, 0, 0, 0);
    // setServer replaces this text; without that call it keeps saying the values apply to every
    // server.
    m_serverLabel = new QLabel(tr("Для всех серверов"), memoryGroup);
    m_serverLabel->setObjectName(QStringLiteral("ramServerLabel"));
    m_serverLabel->setTextFormat(Qt::PlainText);
    m_serverLabel->setWordWrap(true);
    memoryLayout->addRow(m_serverLabel);
    // Neither spin box has a useful range until setRamRange, which must come before setRamValues
    // or the values are clamped into the old range.
    m_minRamSpin = new RamSpinBox(memoryGroup);
    m_minRamSpin->setObjectName(QStringLiteral("minRamSpin"));
    m_maxRamSpin = new RamSpinBox(memoryGroup);
    m_maxRamSpin->setObjectName(QStringLiteral("maxRamSpin"));
    m_minRamSpin->setAccessibleName(tr("Минимум RAM"));
    m_maxRamSpin->setAccessibleName(tr("Максимум RAM"));
    memoryLayout->addRow(tr("Минимум RAM:"), m_minRamSpin);
    memoryLayout->addRow(tr("Максимум RAM:"), m_maxRamSpin);
    m_recommendedLabel = new QLabel(memoryGroup);
    m_recommendedLabel->setObjectName(QStringLiteral("recommendedRamLabel"));
    m_recommendedLabel->setWordWrap(true);
    m_recommendedLabel->setStyleSheet(textColourRule(kMutedTextColour));
    m_recommendedButton =
        actionButton(tr("Как рекомендует сервер"), "recommendedRamButton", memoryGroup);
    // The hint gets the whole width (one line in every language); its button goes under it.
    auto* recommendedButtonRow = new QHBoxLayout;
    recommendedButtonRow->addWidget(m_recommendedButton);
    recommendedButtonRow->addStretch();
    memoryLayout->addRow(m_recommendedLabel);
    memoryLayout->addRow(recommendedButtonRow);
    // Both stay hidden until setServer receives a positive recommendation.
    m_recommendedLabel->hide();
    m_recommendedButton->hide();
    m_memoryMessageLabel = new QLabel(memoryGroup);
    m_memoryMessageLabel->setObjectName(QStringLiteral("memoryMessageLabel"));
    m_memoryMessageLabel->setTextFormat(Qt::PlainText);
    m_memoryMessageLabel->setWordWrap(true);
    m_memoryMessageLabel->setStyleSheet(textColourRule(kErrorColour));
    // Hidden until showMemoryMessage fills it, which also refits so the new row gets room.
    m_memoryMessageLabel->hide();
    memoryLayout->addRow(m_memoryMessageLabel);

    // Built in reading order, which Tab follows.
    QGroupBox* languageGroup = buildLanguageGroup();
    auto* dataGroup = new QGroupBox(tr("Данные"), this);
    auto* dataLayout = new QVBoxLayout(dataGroup);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    m_dataDirLabel = new QLabel(dataGroup);
    m_dataDirLabel->setObjectName(QStringLiteral("dataDirLabel"));
    m_dataDirLabel->setTextFormat(Qt::PlainText);
    m_dataDirLabel->setWordWrap(true);
    // Selectable by mouse only: the path can be copied, but Tab does not stop on the label.
    m_dataDirLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dataDirLabel->setStyleSheet(QStringLiteral("color: #636e82; font-size: 12px;"));
    m_openDataDirButton = actionButton(tr("Открыть папку данных"), "openDataDirButton", dataGroup);
    dataLayout->addWidget(m_dataDirLabel);
    dataLayout->addWidget(m_openDataDirButton);

    auto* serviceGroup = new QGroupBox(tr("Обслуживание"), this);
    auto* serviceLayout = new QVBoxLayout(serviceGroup);
    serviceLayout->setContentsMargins(0, 0, 0, 0);
    m_showGameConsoleCheck = new QCheckBox(tr("Показывать консоль игры"), serviceGroup);
    m_showGameConsoleCheck->setObjectName(QStringLiteral("showGameConsoleCheck"));
    m_showGameConsoleCheck->setCursor(Qt::PointingHandCursor);
    m_showGameConsoleCheck->setAccessibleName(m_showGameConsoleCheck->text());
    serviceLayout->addWidget(m_showGameConsoleCheck);
    m_repairButton = actionButton(tr("Восстановить установку"), "repairButton", serviceGroup);
    m_repairButton->setToolTip(tr("Проверить все файлы и переустановить повреждённые"));
    serviceLayout->addWidget(m_repairButton);

    // The standard Ok and Cancel roles are kept, so accepted and rejected still come from these
    // buttons; only their text and icons change.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* apply = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    apply->setText(tr("Применить"));
    cancel->setText(tr("Отмена"));
    apply->setAccessibleName(apply->text());
    cancel->setAccessibleName(cancel->text());
    // Some desktop styles decorate dialog buttons with stock icons that clash with the theme.
    apply->setIcon(QIcon());
    cancel->setIcon(QIcon());

    // This order is the visual order of the groups. The final stretch keeps them at the top when
    // the pane is taller than they need.
    paneLayout->addWidget(memoryGroup);
    paneLayout->addWidget(buildJavaGroup());
    paneLayout->addWidget(buildGroupsGroup());
    paneLayout->addWidget(languageGroup);
    paneLayout->addWidget(dataGroup);
    paneLayout->addWidget(serviceGroup);
    paneLayout->addStretch();
    // Stretch factor 1 gives all spare height to the scroller, so the button box keeps its own
    // height below it.
    layout->addWidget(scroller, 1);
    layout->addWidget(buttons);
    // Kept for fitInto, which adds the button box's height to the wanted height.
    m_buttonBox = buttons;

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_repairButton, &QPushButton::clicked, this, &SettingsDialog::repairRequested);
    connect(m_openDataDirButton, &QPushButton::clicked, this,
            &SettingsDialog::openDataDirRequested);
    connect(m_recommendedButton, &QPushButton::clicked, this, &SettingsDialog::useRecommendation);
    // Each lambda captures its own spin box, so the message names the maximum of the box that
    // refused the value.
    for (RamSpinBox* spin : {m_minRamSpin, m_maxRamSpin})
        connect(spin, &RamSpinBox::typedAboveMaximum, this,
                [this, spin] { onTypedAboveMaximum(*spin); });

    // This first fit happens before any layout has run. It records m_available, so a setter's
    // refit works before the dialog is shown; showEvent fits again with real line counts.
    fitInto(ScreenFit::availableClientSize(this));
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::fitInto(const QSize& available) {
    // Polishing applies the style sheet first (group box padding, fonts), so the size hints below
    // include it.
    ensurePolished();
    m_settingsPane->ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    // Wrapped texts (the server's hint) take the height their width gives them.
    const int paneWidth = width() - margins.left() - margins.right();
    const int paneHeight = m_settingsPane->hasHeightForWidth()
                               ? m_settingsPane->heightForWidth(paneWidth)
                               : m_settingsPane->sizeHint().height();
    // The larger of the two measures is used so that neither can cut off rows. For example, top
    // and bottom margins of 10, a pane of 500, spacing 6 and buttons 40 want 566; with 400
    // available the dialog becomes 400 high and the rest scrolls.
    const int wanted = margins.top() + std::max(paneHeight, m_settingsPane->sizeHint().height()) +
                       layout()->spacing() + m_buttonBox->sizeHint().height() + margins.bottom();
    // Remembered so that refit can repeat the fit against the same bound.
    m_available = available;
    resize(width(), std::min(wanted, available.height()));
}

void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // only a show by the application refits, so restoring keeps the current size.
    if (event->spontaneous())
        return;
    // Laid out at last: wrapped texts know their lines now. The display is the one the dialog
    // opens on, less the title bar; the dialog is then kept on it even when its parent window
    // reaches past an edge.
    fitInto(ScreenFit::availableClientSize(this));
    ScreenFit::fitOnScreen(this);
}

// A row shown later (the server's hint, a message) takes room the first fit did not know of.
void SettingsDialog::refit() {
    // An invalid size, meaning none recorded yet or an invalid one given, leaves the height as it
    // is.
    if (!m_available.isValid())
        return;
    fitInto(m_available);
    // Grown while open: its bottom may now reach past the display's.
    if (isVisible())
        ScreenFit::fitOnScreen(this);
}

void SettingsDialog::setRamRange(int minimum, int maximum) {
    // Both boxes share one range, so either can hold any value in it; their order against each
    // other is only checked in accept.
    m_minRamSpin->setRange(minimum, maximum);
    m_maxRamSpin->setRange(minimum, maximum);
}

void SettingsDialog::setRamValues(int minValue, int maxValue) {
    m_minRamSpin->setValue(minValue);
    m_maxRamSpin->setValue(maxValue);
    // The message names the larger saved value. With 4096 and 16384 saved and a ceiling of 8192,
    // it reports 16384 and the field shows 8192. A value below the range is clamped without a
    // message.
    const int largest = std::max(minValue, maxValue);
    const int ceiling = m_maxRamSpin->maximum();
    if (largest > ceiling)
        showMemoryMessage(tr("Сохранённое значение %1 МБ больше памяти этого компьютера, в поле "
                             "оно уменьшено до %2 МБ.")
                              .arg(largest)
                              .arg(ceiling));
}

void SettingsDialog::setServer(const QString& name, int recommendedMb) {
    m_serverLabel->setText(tr("Сервер: %1").arg(name));
    m_recommendedMb = recommendedMb;
    // The text is set even for a recommendation of zero or less, but the label and button are then
    // hidden.
    m_recommendedLabel->setText(tr("Рекомендуется сервером: %1 МБ").arg(recommendedMb));
    m_recommendedLabel->setVisible(recommendedMb > 0);
    m_recommendedButton->setVisible(recommendedMb > 0);
    refit();
}

void SettingsDialog::accept() {
    // A number still being typed counts as entered.
    m_minRamSpin->interpretText();
    m_maxRamSpin->interpretText();
    // With a minimum of 4096 and a maximum of 2048, acceptance is refused. Each refusal returns
    // early, leaving the dialog open with focus on the field at fault, and later checks are not
    // run.
    if (minRam() > maxRam()) {
        showMemoryMessage(tr("Минимум RAM не может быть больше максимума."));
        m_minRamSpin->setFocus();
        return;
    }
    // checkJvmArgs shows its own message beside the field before returning false.
    if (!checkJvmArgs()) {
        m_jvmArgsEdit->setFocus();
        return;
    }
    // checkJava may itself start a check by emitting javaPathChanged and then refuse, so the
    // player presses Apply again after the answer.
    if (!checkJava()) {
        m_javaPathEdit->setFocus();
        return;
    }
    QDialog::accept();
}

QGroupBox* SettingsDialog::buildLanguageGroup() {
    // Named in both languages, and each language in its own, so a player who cannot read the
    // current one still finds the way back.
    auto* group = new QGroupBox(tr("Язык / Language"), this);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    m_languageCombo = new QComboBox(group);
    m_languageCombo->setObjectName(QStringLiteral("languageCombo"));
    m_languageCombo->setAccessibleName(tr("Язык / Language"));
    // The open list is a control of its own for a screen reader.
    m_languageCombo->view()->setAccessibleName(m_languageCombo->accessibleName());
    // The item data are the stored codes: language() returns them and setLanguage looks them up.
    // The display text is never stored.
    m_languageCombo->addItem(tr("Как в системе / System"), QStringLiteral("system"));
    m_languageCombo->addItem(tr("Русский"), QStringLiteral("ru"));
    m_languageCombo->addItem(tr("English"), QStringLiteral("en"));
    auto* hint = new QLabel(tr("Язык сменится при следующем запуске."), group);
    hint->setObjectName(QStringLiteral("languageHintLabel"));
    hint->setWordWrap(true);
    hint->setStyleSheet(textColourRule(kMutedTextColour));
    layout->addWidget(m_languageCombo);
    layout->addWidget(hint);
    return group;
}

void SettingsDialog::setLanguage(const QString& language) {
    // findData gives -1 for an unknown code, which falls back to index 0, the system item. For
    // example, "de" shows as system, and language() then returns "system".
    const int index = m_languageCombo->findData(language);
    m_languageCombo->setCurrentIndex(index < 0 ? 0 : index);
}

QString SettingsDialog::language() const {
    return m_languageCombo->currentData().toString();
}

QGroupBox* SettingsDialog::buildJavaGroup() {
    m_javaGroup = new QGroupBox(tr("Java для этого сервера"), this);
    m_javaGroup->setObjectName(QStringLiteral("javaGroup"));
    auto* layout = new QFormLayout(m_javaGroup);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* pathRow = new QHBoxLayout;
    m_javaPathEdit = new QLineEdit(m_javaGroup);
    m_javaPathEdit->setObjectName(QStringLiteral("javaPathEdit"));
    m_javaPathEdit->setPlaceholderText(tr("Автоматически"));
    m_javaPathEdit->setClearButtonEnabled(true);
    m_javaPathEdit->setAccessibleName(tr("Программа Java"));
    m_chooseJavaButton = actionButton(tr("Выбрать…"), "chooseJavaButton", m_javaGroup);
    pathRow->addWidget(m_javaPathEdit, 1);
    pathRow->addWidget(m_chooseJavaButton);
    // Paths are long: the field takes the group's whole width, its label above it.
    m_javaPathEdit->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    layout->addRow(new QLabel(tr("Программа Java:"), m_javaGroup));
    layout->addRow(pathRow);

    m_javaCheckLabel = new QLabel(m_javaGroup);
    m_javaCheckLabel->setObjectName(QStringLiteral("javaCheckLabel"));
    m_javaCheckLabel->setTextFormat(Qt::PlainText);
    m_javaCheckLabel->setWordWrap(true);
    layout->addRow(m_javaCheckLabel);

    m_jvmArgsEdit = new QLineEdit(m_javaGroup);
    m_jvmArgsEdit->setObjectName(QStringLiteral("jvmArgsEdit"));
    m_jvmArgsEdit->setPlaceholderText(tr("Например: -XX:+UseG1GC"));
    m_jvmArgsEdit->setAccessibleName(tr("Аргументы JVM"));
    layout->addRow(new QLabel(tr("Аргументы JVM:"), m_javaGroup));
    layout->addRow(m_jvmArgsEdit);
    m_jvmArgsMessageLabel = new QLabel(m_javaGroup);
    m_jvmArgsMessageLabel->setObjectName(QStringLiteral("jvmArgsMessageLabel"));
    m_jvmArgsMessageLabel->setTextFormat(Qt::PlainText);
    m_jvmArgsMessageLabel->setWordWrap(true);
    m_jvmArgsMessageLabel->setStyleSheet(textColourRule(kErrorColour));
    m_jvmArgsMessageLabel->hide();
    layout->addRow(m_jvmArgsMessageLabel);

    connect(m_chooseJavaButton, &QPushButton::clicked, this, &SettingsDialog::chooseJava);
    // A finished edit (Enter, or focus leaving the field) starts a check; mere typing only clears
    // the old verdict.
    connect(m_javaPathEdit, &QLineEdit::editingFinished, this, &SettingsDialog::onJavaPathEdited);
    // The clear button empties the field without finishing the edit.
    connect(m_javaPathEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Empty text arrives from the clear button or from deleting everything. It is handled as a
        // finished edit, so the automatic-choice hint returns at once.
        if (text.isEmpty())
            onJavaPathEdited();
        else
            onJavaPathTyped(text);
    });
    // textEdited fires only on the player's edits, not on setText, so filling the field
    // programmatically leaves any shown message alone.
    connect(m_jvmArgsEdit, &QLineEdit::textEdited, this, [this] {
        m_jvmArgsMessageLabel->hide();
        refit();
    });
    // Hidden until setJavaSettings; with no server selected there is no Java to set.
    m_javaGroup->hide();
    return m_javaGroup;
}

QGroupBox* SettingsDialog::buildGroupsGroup() {
    m_groupsGroup = new QGroupBox(tr("Дополнительные группы"), this);
    m_groupsGroup->setObjectName(QStringLiteral("optionalGroupsGroup"));
    m_groupsLayout = new QVBoxLayout(m_groupsGroup);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden until setOptionalGroups receives at least one group.
    m_groupsGroup->hide();
    return m_groupsGroup;
}

void SettingsDialog::setJavaSettings(const QString& javaPath, const QString& jvmArgs) {
    m_jvmArgsEdit->setText(jvmArgs);
    // Setting the path fires textChanged, which already clears the verdict or starts the automatic
    // hint through the lambda above.
    m_javaPathEdit->setText(javaPath);
    m_javaGroup->show();
    // Needed even when setText fired nothing. On a fresh dialog with an empty path, the label is
    // still empty, so onJavaPathEdited does not return early and shows the automatic-choice hint.
    onJavaPathEdited();
    refit();
}

QString SettingsDialog::javaPath() const {
    // Trimmed: this form is what the checks compare and what javaPathChanged sends.
    return m_javaPathEdit->text().trimmed();
}

QString SettingsDialog::jvmArgs() const {
    // Returned untrimmed; checkJvmArgs parses exactly this text.
    return m_jvmArgsEdit->text();
}

void SettingsDialog::setJavaCheck(bool ok, const QString& text) {
    // The verdict is recorded against m_checkedJavaPath, the path the last javaPathChanged named.
    m_javaCheck = ok ? JavaCheck::Passed : JavaCheck::Failed;
    showJavaCheck(ok, text);
}

// Display only: it never changes m_javaCheck. Empty text hides the label; ok picks the muted
// colour, otherwise the error colour.
void SettingsDialog::showJavaCheck(bool ok, const QString& text) {
    m_javaCheckLabel->setText(text);
    m_javaCheckLabel->setVisible(!text.isEmpty());
    m_javaCheckLabel->setStyleSheet(textColourRule(ok ? kMutedTextColour : kErrorColour));
    refit();
}

void SettingsDialog::chooseJava() {
    const QString current = javaPath();
    // The picker starts in the home folder when the field is empty, otherwise in the typed file's
    // folder; a typed "C:\jdk\bin\java.exe" starts in C:/jdk/bin.
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Выберите программу java"), start);
    // A cancelled picker returns an empty string and leaves the field unchanged.
    if (chosen.isEmpty())
        return;
    // setText fires textChanged, which clears the old verdict; the explicit call below then starts
    // the check without waiting for editingFinished.
    m_javaPathEdit->setText(QDir::toNativeSeparators(chosen));
    onJavaPathEdited();
}

void SettingsDialog::onJavaPathEdited() {
    const QString path = javaPath();
    // Finishing an edit without a change asks for no second check.
    if (path == m_checkedJavaPath && m_javaCheck != JavaCheck::Unasked &&
        !m_javaCheckLabel->text().isEmpty())
        return;
    m_checkedJavaPath = path;
    // An empty path passes at once, without asking the controller.
    if (path.isEmpty()) {
        setJavaCheck(true, tr("Лаунчер подберёт Java нужной версии сам."));
    } else {
        // Pending is set before the signal, so an answer that arrives synchronously through
        // setJavaCheck overwrites it rather than being overwritten.
        m_javaCheck = JavaCheck::Pending;
        showJavaCheck(true, tr("Проверяется…"));
        emit javaPathChanged(path);
    }
}

// A path being typed is not yet checked: the hint about the automatic choice no longer holds
// and the last verdict was about another path.
void SettingsDialog::onJavaPathTyped(const QString& text) {
    // Typing back to exactly the checked path keeps its verdict and label.
    if (text.trimmed() == m_checkedJavaPath)
        return;
    m_javaCheck = JavaCheck::Unasked;
    showJavaCheck(true, QString());
}

bool SettingsDialog::checkJava() {
    // A path typed but never finished (no editingFinished) is sent for checking here. The state is
    // then Pending, so this press of Apply is refused.
    if (javaPath() != m_checkedJavaPath || m_javaCheck == JavaCheck::Unasked)
        onJavaPathEdited();
    switch (m_javaCheck) {
    case JavaCheck::Passed:
        return true;
    case JavaCheck::Failed:
        // The check's own words say what is wrong; they stay beside the field.
        m_javaCheckLabel->show();
        return false;
    case JavaCheck::Unasked:
    case JavaCheck::Pending:
        break;
    }
    // Reached for Pending, and for Unasked if nothing moved it on. The label turns to the error
    // colour with the wait message.
    showJavaCheck(false, tr("Java ещё проверяется. Дождитесь результата и нажмите «Применить» "
                            "ещё раз."));
    return false;
}

bool SettingsDialog::checkJvmArgs() {
    // The arguments are parsed as std::string through toStdString, which converts to UTF-8;
    // parsed.refused comes back the same way at the arg below.
    const models::JvmArgs::Parsed parsed = models::JvmArgs::parse(jvmArgs().toStdString());
    QString message;
    switch (parsed.problem) {
    case models::JvmArgs::Problem::None:
        m_jvmArgsMessageLabel->hide();
        return true;
    case models::JvmArgs::Problem::UnterminatedQuote:
        message = tr("В аргументах JVM не закрыта кавычка.");
        break;
    case models::JvmArgs::Problem::TrailingBackslash:
        message = tr("Аргументы JVM заканчиваются обратной косой чертой.");
        break;
    case models::JvmArgs::Problem::Refused:
        // A refused memory argument points to the RAM section above; any other refused argument
        // gets the classpath and launch message.
        message = models::JvmArgs::isMemoryArgument(parsed.refused)
                      ? tr("Аргумент %1 указывать нельзя: память задаётся в разделе «Память "
                           "(RAM)» выше.")
                      : tr("Аргумент %1 указывать нельзя: classpath и запуск игры задаёт "
                           "лаунчер.");
        // The argument is inserted only after the message is chosen, since both messages share the
        // %1.
        message = message.arg(QString::fromStdString(parsed.refused));
        break;
    }
    m_jvmArgsMessageLabel->setText(message);
    m_jvmArgsMessageLabel->show();
    refit();
    return false;
}

void SettingsDialog::setOptionalGroups(const QStringList& offered, const QStringList& enabled) {
    QList<OptionalGroupItem> items;
    // Plain names become items with empty descriptions, so no description labels are added.
    for (const QString& group : offered)
        items.append({group, QString()});
    setOptionalGroups(items, enabled);
}

void SettingsDialog::setOptionalGroups(const QList<OptionalGroupItem>& offered,
                                       const QStringList& enabled) {
    // Each call replaces the previous boxes and labels; deleting a widget also removes it from
    // m_groupsLayout.
    qDeleteAll(m_groupChecks);
    m_groupChecks.clear();
    qDeleteAll(m_groupDescriptions);
    m_groupDescriptions.clear();
    for (const OptionalGroupItem& group : offered) {
        // A '&' in a name is shown, not taken for a shortcut mark.
        auto* check = new QCheckBox(
            QString(group.name).replace(QLatin1Char('&'), QStringLiteral("&&")), m_groupsGroup);
        check->setObjectName(QStringLiteral("optionalGroupCheck"));
        // The unescaped name is kept in a property, because the visible text is escaped;
        // enabledGroups reads it back.
        check->setProperty("group", group.name);
        check->setCursor(Qt::PointingHandCursor);
        check->setAccessibleName(group.name);
        // The match is exact and case-sensitive; an enabled name that is not offered is simply
        // dropped.
        check->setChecked(enabled.contains(group.name));
        m_groupsLayout->addWidget(check);
        m_groupChecks.append(check);
        const QString description = group.description.trimmed();
        // A blank or whitespace-only description adds no label and no accessible description.
        if (description.isEmpty())
            continue;
        check->setAccessibleDescription(description);
        // The pack owner's words: plain text, under the box, lined up with its label.
        auto* label = new QLabel(description, m_groupsGroup);
        label->setObjectName(QStringLiteral("optionalGroupDescription"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(textColourRule(kMutedTextColour) +
                             QStringLiteral("font-size: 12px; margin-left: 24px;"));
        m_groupsLayout->addWidget(label);
        m_groupDescriptions.append(label);
    }
    // Called with an empty list, the group is hidden and its old boxes are already deleted.
    m_groupsGroup->setVisible(!offered.isEmpty());
    refit();
}

QStringList SettingsDialog::enabledGroups() const {
    QStringList enabled;
    // The result follows the offered order, not the order of the `enabled` list given to
    // setOptionalGroups.
    for (const QCheckBox* check : m_groupChecks) {
        if (check->isChecked())
            enabled << check->property("group").toString();
    }
    return enabled;
}

void SettingsDialog::useRecommendation() {
    // setValue clamps into the range, so a recommendation above the maximum shows as the maximum.
    m_maxRamSpin->setValue(m_recommendedMb);
    // The minimum is lowered to the new maximum if it was above it; with a minimum of 6144 and a
    // recommendation of 4096, both become 4096.
    m_minRamSpin->setValue(std::min(m_minRamSpin->value(), m_maxRamSpin->value()));
    // Compared with the unclamped recommendation. For example, 16384 recommended with a maximum of
    // 8192 reports both numbers.
    if (m_recommendedMb > m_maxRamSpin->maximum())
        showMemoryMessage(tr("Сервер рекомендует %1 МБ, но у этого компьютера памяти меньше; в "
                             "поле %2 МБ.")
                              .arg(m_recommendedMb)
                              .arg(m_maxRamSpin->maximum()));
}

void SettingsDialog::onTypedAboveMaximum(const RamSpinBox& spin) {
    // Names the maximum of the spin box that refused the typed value.
    showMemoryMessage(
        tr("Больше %1 МБ указать нельзя: столько памяти у этого компьютера.").arg(spin.maximum()));
}

void SettingsDialog::showMemoryMessage(const QString& text) {
    // Replaces any earlier memory message; only one is shown at a time.
    m_memoryMessageLabel->setText(text);
    m_memoryMessageLabel->show();
    refit();
}

void SettingsDialog::setDataDir(const QString& path) {
    m_dataDirLabel->setText(tr("Папка данных: %1").arg(path));
}

int SettingsDialog::minRam() const {
    return m_minRamSpin->value();
}

int SettingsDialog::maxRam() const {
    return m_maxRamSpin->value();
}

void SettingsDialog::setShowGameConsole(bool shown) {
    m_showGameConsoleCheck->setChecked(shown);
}

bool SettingsDialog::showGameConsole() const {
    return m_showGameConsoleCheck->isChecked();
}

} // namespace orv::ui
