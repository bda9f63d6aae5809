/*
 * Drives the settings dialog the way a player and its controller would, and checks what comes back
 * out. init builds a fresh dialog for every test function and cleanup destroys it, so no state
 * carries between tests. Each test either calls the dialog's setters directly or types and clicks
 * into child widgets found by object name, then reads the getters, the widget texts and the
 * QDialog::finished signal. Order matters: setRamRange must come before setRamValues, and
 * openDialog must run before any isVisible check, because children of a hidden window never report
 * visible. The Java path check is a round trip: the dialog emits javaPathChanged, and the test
 * answers through setJavaCheck.
 */
#include "support/TestMain.h"
#include "ui/SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>

using orv::ui::SettingsDialog;

class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    // Owns the dialog under test; it is replaced in init and destroyed in cleanup.
    std::unique_ptr<SettingsDialog> m_dialog;
    // Both spin box pointers are children of m_dialog, so they dangle once cleanup resets it; init
    // looks them up again for every test.
    QSpinBox* m_minSpin = nullptr;
    QSpinBox* m_maxSpin = nullptr;

    // Returns the standard button of the dialog's button box; for Ok, the dialog shows
    // "Применить".
    QPushButton* boxButton(QDialogButtonBox::StandardButton which) const {
        return m_dialog->findChild<QDialogButtonBox*>()->button(which);
    }
    // Object-name lookup among all descendants; it yields null when no label has that name.
    QLabel* label(const char* name) const {
        return m_dialog->findChild<QLabel*>(QString::fromLatin1(name));
    }
    // Replaces the number in `spin` as a player types it.
    static void typeInto(QSpinBox* spin, const QString& digits) {
        // Focus is needed so the key clicks that follow go to this spin box.
        spin->setFocus();
        // The selection makes the typed digits replace the old number; QAbstractSpinBox::selectAll
        // leaves the prefix and suffix out of it.
        spin->selectAll();
        QTest::keyClicks(spin, digits);
    }
    // Object-name lookup for push buttons outside the button box.
    QPushButton* button(const char* name) const {
        return m_dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Opens the dialog window-modally without blocking, as exec() would show it.
    bool openDialog() {
        // open() shows the dialog window-modally and returns at once, so the test keeps running.
        // qWaitForWindowActive returns false on timeout, which is why every caller wraps it in
        // QVERIFY.
        m_dialog->open();
        return QTest::qWaitForWindowActive(m_dialog.get());
    }

private slots:
    void init();
    void cleanup();
    void layoutAndTexts();
    void rangeBeforeValues_data();
    void rangeBeforeValues();
    void valuesBeforeRangeAreLost();
    void arrowStepIs256();
    void endings_data();
    void endings();
    void openDataDirKeepsDialogOpen();
    void repairEmits();
    void dataDirLineIsSelectableNotEditable();
    void gameConsoleCheckbox();
    void rangesAreNotTheValues();
    void recommendationHintAndButton_data();
    void recommendationHintAndButton();
    void withoutServerEditsTheDefaults();
    void minimumAboveMaximumIsRefused();
    void typedAboveMachineMemoryIsRefused();
    void storedAboveMachineMemoryIsShownLowered();
    void javaSectionShowsTheServersSettings();
    void javaPathChangesAskForACheck();
    void jvmArgsRefused_data();
    void jvmArgsRefused();
    void optionalGroups();
    void javaThatFailedItsCheckIsNotApplied_data();
    void javaThatFailedItsCheckIsNotApplied();
    void typingAPathHidesTheAutomaticHint();
    void javaPlaceholderFits();
    void recommendationFitsOneLineInEnglish();
    void optionalGroupsWithDescriptions();
};

void SettingsDialogTest::init() {
    m_dialog = std::make_unique<SettingsDialog>();
    m_minSpin = m_dialog->findChild<QSpinBox*>("minRamSpin");
    m_maxSpin = m_dialog->findChild<QSpinBox*>("maxRamSpin");
    // A failing QVERIFY in init fails the current test function before its body runs.
    QVERIFY(m_minSpin && m_maxSpin);
}

void SettingsDialogTest::cleanup() {
    m_dialog.reset();
}

// The width is fixed at 420: the current, minimum and maximum widths must all agree.
void SettingsDialogTest::layoutAndTexts() {
    QVERIFY(openDialog());
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Настройки"));
    QCOMPARE(m_dialog->width(), 420);
    QCOMPARE(m_dialog->minimumWidth(), 420);
    QCOMPARE(m_dialog->maximumWidth(), 420);

    QStringList groups;
    // Without a server nor optional groups, their sections stay hidden.
    for (const QGroupBox* group : m_dialog->findChildren<QGroupBox*>()) {
        // Hidden groups (server-only Java, optional groups) report false here, which is why the
        // dialog is opened first.
        if (group->isVisible())
            groups << group->title();
    }
    QCOMPARE(groups, (QStringList{"Память (RAM)", "Язык / Language", "Данные", "Обслуживание"}));
    QStringList labels;
    // Label texts are gathered whether visible or not; only their presence is checked.
    for (const QLabel* label : m_dialog->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("Минимум RAM:")));
    QVERIFY(labels.contains(QStringLiteral("Максимум RAM:")));

    QCOMPARE(boxButton(QDialogButtonBox::Ok)->text(), QStringLiteral("Применить"));
    QCOMPARE(boxButton(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QCOMPARE(button("openDataDirButton")->text(), QStringLiteral("Открыть папку данных"));
    QCOMPARE(button("repairButton")->text(), QStringLiteral("Восстановить установку"));
    QCOMPARE(button("repairButton")->toolTip(),
             QStringLiteral("Проверить все файлы и переустановить повреждённые"));
    // Both action buttons must show the pointing-hand cursor.
    for (const char* name : {"openDataDirButton", "repairButton"})
        QCOMPARE(button(name)->cursor().shape(), Qt::PointingHandCursor);
    // The data-folder line stays empty until setDataDir is called.
    QVERIFY(m_dialog->findChild<QLabel*>("dataDirLabel")->text().isEmpty());
}

// The range is 512 to 16384 in every row. "default above maximum": 32768 is clamped to 16384.
// "below minimum": 128 and 256 both rise to 512. "minimum above maximum value": 8192 and 1024 are
// kept as given, because setRamValues neither swaps nor rejects them; the refusal comes at Apply,
// in minimumAboveMaximumIsRefused.
void SettingsDialogTest::rangeBeforeValues_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("minShown");
    QTest::addColumn<int>("maxShown");

    QTest::newRow("inside") << 512 << 4096 << 512 << 4096;
    QTest::newRow("default above maximum") << 512 << 32768 << 512 << 16384;
    QTest::newRow("below minimum") << 128 << 256 << 512 << 512;
    QTest::newRow("minimum above maximum value") << 8192 << 1024 << 8192 << 1024;
}

void SettingsDialogTest::rangeBeforeValues() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, minShown);
    QFETCH(int, maxShown);

    // The range is set first, so the values are clamped against 512 to 16384 rather than against
    // any earlier range.
    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(minValue, maxValue);
    QCOMPARE(m_dialog->minRam(), minShown);
    QCOMPARE(m_dialog->maxRam(), maxShown);
    // The spin box text carries the " МБ" suffix after the number.
    QCOMPARE(m_minSpin->text(), QStringLiteral("%1 МБ").arg(minShown));
    QCOMPARE(m_maxSpin->text(), QStringLiteral("%1 МБ").arg(maxShown));
}

// Values given before the range are not kept: after setRamRange(512, 16384), both getters read
// 512, not 1024 and 4096. Callers must therefore set the range first.
void SettingsDialogTest::valuesBeforeRangeAreLost() {
    m_dialog->setRamValues(1024, 4096);
    m_dialog->setRamRange(512, 16384);
    QCOMPARE(m_dialog->minRam(), 512);
    QCOMPARE(m_dialog->maxRam(), 512);
}

// One arrow press moves a value by 256: maximum 4096 becomes 4352, and minimum 512 becomes 768.
void SettingsDialogTest::arrowStepIs256() {
    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(512, 4096);
    QVERIFY(openDialog());

    // The key clicks below are sent to the widget itself; focus is given to the maximum box first
    // so that it is the active editor.
    m_maxSpin->setFocus();
    QTest::keyClick(m_maxSpin, Qt::Key_Up);
    QCOMPARE(m_dialog->maxRam(), 4352);
    QTest::keyClick(m_minSpin, Qt::Key_Down); // already at the floor
    QCOMPARE(m_dialog->minRam(), 512);
    QTest::keyClick(m_minSpin, Qt::Key_Up);
    QCOMPARE(m_dialog->minRam(), 768);
}

// Only Apply accepts. Cancel, Escape and closing the window all end with Rejected.
void SettingsDialogTest::endings_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");

    QTest::newRow("apply") << "apply" << int(QDialog::Accepted);
    QTest::newRow("cancel") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("close window") << "close" << int(QDialog::Rejected);
}

void SettingsDialogTest::endings() {
    QFETCH(QString, how);
    QFETCH(int, result);

    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(512, 4096);
    // The spy is attached before the dialog opens, so the single finished emission cannot be
    // missed.
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QVERIFY(openDialog());
    // The maximum is raised from 4096 to 4352 before the dialog ends, so the test can check
    // afterwards that the edit survives every ending.
    QTest::keyClick(m_maxSpin, Qt::Key_Up);

    if (how == "apply")
        QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    else if (how == "cancel")
        QTest::mouseClick(boxButton(QDialogButtonBox::Cancel), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    else
        QVERIFY(m_dialog->close());

    QCOMPARE(finished.count(), 1);
    // The first argument of finished is the dialog's result code, compared here with the row's
    // expected value.
    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QVERIFY(!m_dialog->isVisible());
    // The values stay readable after the dialog ends; the caller decides whether to keep them.
    QCOMPARE(m_dialog->maxRam(), 4352);
}

// Opening the data folder only emits openDataDirRequested; the dialog neither finishes nor hides.
void SettingsDialogTest::openDataDirKeepsDialogOpen() {
    QSignalSpy open(m_dialog.get(), &SettingsDialog::openDataDirRequested);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QVERIFY(openDialog());
    QTest::mouseClick(button("openDataDirButton"), Qt::LeftButton);
    QCOMPARE(open.count(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(m_dialog->isVisible());
}

// The repair button emits only repairRequested; the data-folder signal stays silent, so the two
// buttons are not crossed.
void SettingsDialogTest::repairEmits() {
    QSignalSpy repair(m_dialog.get(), &SettingsDialog::repairRequested);
    QSignalSpy open(m_dialog.get(), &SettingsDialog::openDataDirRequested);
    QVERIFY(openDialog());
    QTest::mouseClick(button("repairButton"), Qt::LeftButton);
    QCOMPARE(repair.count(), 1);
    QCOMPARE(open.count(), 0);
}

void SettingsDialogTest::dataDirLineIsSelectableNotEditable() {
    // setDataDir shows the path behind a "Папка данных: " prefix, which the selection check below
    // relies on.
    m_dialog->setDataDir(QStringLiteral("/home/игрок/.local/share/OrvLauncher"));
    QVERIFY(openDialog());
    auto* label = m_dialog->findChild<QLabel*>("dataDirLabel");
    QCOMPARE(label->text(), QStringLiteral("Папка данных: /home/игрок/.local/share/OrvLauncher"));

    // Drag across the line with the mouse: the text gets selected.
    const QPoint from(2, label->height() / 2);
    const QPoint to(label->width() - 2, label->height() / 2);
    QTest::mousePress(label, Qt::LeftButton, {}, from);
    // The move event carries LeftButton in its buttons, so the label treats it as a drag that
    // extends the selection from the press point.
    QMouseEvent move(QEvent::MouseMove, to, label->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    QTest::mouseRelease(label, Qt::LeftButton, {}, to);
    QVERIFY(label->hasSelectedText());
    QVERIFY(label->selectedText().startsWith(QStringLiteral("Папка данных")));

    // Typing changes nothing.
    QTest::keyClicks(label, "x");
    QTest::keyClick(label, Qt::Key_Backspace);
    QCOMPARE(label->text(), QStringLiteral("Папка данных: /home/игрок/.local/share/OrvLauncher"));
    QVERIFY(!(label->textInteractionFlags() & Qt::TextEditable));
}

void SettingsDialogTest::gameConsoleCheckbox() {
    auto* check = m_dialog->findChild<QCheckBox*>("showGameConsoleCheck");
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("Показывать консоль игры"));
    // The console option starts unchecked.
    QVERIFY(!m_dialog->showGameConsole());

    // The setter and the check box share one state: setting true checks the box, and the getter
    // reads it back.
    m_dialog->setShowGameConsole(true);
    QVERIFY(check->isChecked());
    QVERIFY(m_dialog->showGameConsole());

    // The player's click is what the caller reads back; the dialog stays open.
    QVERIFY(openDialog());
    QVERIFY(check->isVisible());
    // The click lands 8 pixels from the left edge, half-way down, so it hits the box itself and
    // toggles it from checked to unchecked.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QVERIFY(!m_dialog->showGameConsole());
    QVERIFY(m_dialog->isVisible());
    // The state is reset through the setter; the next click must then turn it on again, showing
    // the getter follows whichever source changed it last.
    m_dialog->setShowGameConsole(false);
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    QVERIFY(m_dialog->showGameConsole());
}

// Typing the values in never moves the range: after "Минимум" 8000 both boxes still go from
// 512 to the machine's memory.
void SettingsDialogTest::rangesAreNotTheValues() {
    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(1024, 4096);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QVERIFY(openDialog());
    // The maximum is typed first, so at every step the minimum stays below it: 8000 only goes in
    // after 12000 does.
    typeInto(m_maxSpin, "12000");
    typeInto(m_minSpin, "8000");
    // Tab leaves the minimum box, which finishes its edit before the values are read.
    QTest::keyClick(m_minSpin, Qt::Key_Tab);
    QCOMPARE(m_dialog->minRam(), 8000);
    QCOMPARE(m_dialog->maxRam(), 12000);
    // Neither box's range moves with the other's value; both still span 512 to 16384.
    for (QSpinBox* spin : {m_minSpin, m_maxSpin}) {
        QCOMPARE(spin->minimum(), 512);
        QCOMPARE(spin->maximum(), 16384);
    }
    // Both go back down again.
    typeInto(m_minSpin, "512");
    typeInto(m_maxSpin, "768");
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QCOMPARE(m_dialog->minRam(), 512);
    QCOMPARE(m_dialog->maxRam(), 768);
}

// Pressing the button sets the maximum to the recommendation (clamped to the machine) and lowers
// the minimum only when it would exceed it. "minimum kept": max 8000 becomes 4096, min 1024 stays.
// "minimum lowered": min 6144 is above 4096, so both become 4096. "raised from below": max 1024
// becomes 6144, min 512 stays. "recommendation above the machine": 32768 is clamped to 16384, and
// the message explains why.
void SettingsDialogTest::recommendationHintAndButton_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("recommended");
    QTest::addColumn<int>("minAfter");
    QTest::addColumn<int>("maxAfter");
    QTest::addColumn<bool>("message");

    QTest::newRow("minimum kept") << 1024 << 8000 << 4096 << 1024 << 4096 << false;
    QTest::newRow("minimum lowered to the recommendation")
        << 6144 << 8000 << 4096 << 4096 << 4096 << false;
    QTest::newRow("raised from below") << 512 << 1024 << 6144 << 512 << 6144 << false;
    QTest::newRow("recommendation above the machine")
        << 1024 << 2048 << 32768 << 1024 << 16384 << true;
}

void SettingsDialogTest::recommendationHintAndButton() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, recommended);
    QFETCH(int, minAfter);
    QFETCH(int, maxAfter);
    QFETCH(bool, message);

    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(minValue, maxValue);
    // The server is given after the values, so the hint and button describe a server whose memory
    // has already been set.
    m_dialog->setServer(QStringLiteral("Выживание"), recommended);
    QVERIFY(openDialog());
    QCOMPARE(label("ramServerLabel")->text(), QStringLiteral("Сервер: Выживание"));
    QVERIFY(label("recommendedRamLabel")->isVisible());
    QCOMPARE(label("recommendedRamLabel")->text(),
             QStringLiteral("Рекомендуется сервером: %1 МБ").arg(recommended));
    QVERIFY(button("recommendedRamButton")->isVisible());
    QCOMPARE(button("recommendedRamButton")->text(), QStringLiteral("Как рекомендует сервер"));
    // The memory message stays hidden until the button is pressed.
    QVERIFY(!label("memoryMessageLabel")->isVisible());

    QTest::mouseClick(button("recommendedRamButton"), Qt::LeftButton);
    QCOMPARE(m_dialog->minRam(), minAfter);
    QCOMPARE(m_dialog->maxRam(), maxAfter);
    // Only the clamped row shows the message; the others leave it hidden.
    QCOMPARE(label("memoryMessageLabel")->isVisible(), message);
    if (message)
        QCOMPARE(label("memoryMessageLabel")->text(),
                 QStringLiteral("Сервер рекомендует 32768 МБ, но у этого компьютера памяти "
                                "меньше; в поле 16384 МБ."));
    QVERIFY(m_dialog->isVisible());
}

void SettingsDialogTest::withoutServerEditsTheDefaults() {
    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(512, 4096);
    QVERIFY(openDialog());
    // With no server given, the memory section edits the defaults for all servers, and no
    // recommendation is offered.
    QCOMPARE(label("ramServerLabel")->text(), QStringLiteral("Для всех серверов"));
    QVERIFY(!label("recommendedRamLabel")->isVisible());
    QVERIFY(!button("recommendedRamButton")->isVisible());

    // A server that recommends nothing has nothing to go back to.
    m_dialog->setServer(QStringLiteral("Творческий"), 0);
    QCOMPARE(label("ramServerLabel")->text(), QStringLiteral("Сервер: Творческий"));
    QVERIFY(!label("recommendedRamLabel")->isVisible());
    QVERIFY(!button("recommendedRamButton")->isVisible());
}

// A minimum of 6144 above a maximum of 4096 keeps Apply from finishing the dialog. The message
// explains why, and the typed minimum is kept rather than clamped.
void SettingsDialogTest::minimumAboveMaximumIsRefused() {
    m_dialog->setRamRange(512, 16384);
    m_dialog->setRamValues(1024, 4096);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QVERIFY(openDialog());
    typeInto(m_minSpin, "6144");
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 0);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(label("memoryMessageLabel")->isVisible());
    QCOMPARE(label("memoryMessageLabel")->text(),
             QStringLiteral("Минимум RAM не может быть больше максимума."));
    QCOMPARE(m_dialog->minRam(), 6144);

    // A minimum equal to the maximum is accepted.
    typeInto(m_maxSpin, "6144"); // equal is fine
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

// "12000" typed on a machine with 8192 MB stays on screen with the reason, and becomes 8192,
// never the "1200" a plain spin box leaves when it drops the last keystroke.
void SettingsDialogTest::typedAboveMachineMemoryIsRefused() {
    // The machine's memory, 8192, is both the range's top and the number quoted in the message.
    m_dialog->setRamRange(512, 8192);
    m_dialog->setRamValues(1024, 4096);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QVERIFY(openDialog());
    typeInto(m_maxSpin, "12000");
    // The typed 12000 stays in the field as typed, with the reason shown beside it, instead of
    // being cut to fit.
    QCOMPARE(m_maxSpin->text(), QStringLiteral("12000 МБ"));
    QVERIFY(label("memoryMessageLabel")->isVisible());
    QCOMPARE(label("memoryMessageLabel")->text(),
             QStringLiteral("Больше 8192 МБ указать нельзя: столько памяти у этого компьютера."));
    // Apply does accept: it lowers the maximum to 8192, both in the getter and in the field text.
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_dialog->maxRam(), 8192);
    QCOMPARE(m_maxSpin->text(), QStringLiteral("8192 МБ"));
}

// A stored 12000 above the machine's 8192 is lowered to 8192 as soon as it is shown, and the
// message names both numbers; the minimum of 1024 is untouched.
void SettingsDialogTest::storedAboveMachineMemoryIsShownLowered() {
    m_dialog->setRamRange(512, 8192);
    m_dialog->setRamValues(1024, 12000);
    QVERIFY(openDialog());
    QCOMPARE(m_dialog->maxRam(), 8192);
    QCOMPARE(m_dialog->minRam(), 1024);
    QVERIFY(label("memoryMessageLabel")->isVisible());
    QCOMPARE(label("memoryMessageLabel")->text(),
             QStringLiteral("Сохранённое значение 12000 МБ больше памяти этого компьютера, в поле "
                            "оно уменьшено до 8192 МБ."));
}

void SettingsDialogTest::javaSectionShowsTheServersSettings() {
    // The Java group is shown only once a server is set.
    m_dialog->setServer(QStringLiteral("Альфа"), 4096);
    // An empty path means the launcher chooses Java itself, which the check label states.
    m_dialog->setJavaSettings(QString(), QStringLiteral("-XX:+UseG1GC"));
    QVERIFY(openDialog());
    auto* group = m_dialog->findChild<QGroupBox*>("javaGroup");
    QVERIFY(group->isVisible());
    QCOMPARE(group->title(), QStringLiteral("Java для этого сервера"));
    QCOMPARE(button("chooseJavaButton")->text(), QStringLiteral("Выбрать…"));
    auto* path = m_dialog->findChild<QLineEdit*>("javaPathEdit");
    auto* args = m_dialog->findChild<QLineEdit*>("jvmArgsEdit");
    QVERIFY(path->text().isEmpty());
    QCOMPARE(args->text(), QStringLiteral("-XX:+UseG1GC"));
    QCOMPARE(label("javaCheckLabel")->text(),
             QStringLiteral("Лаунчер подберёт Java нужной версии сам."));

    args->setFocus();
    args->selectAll();
    // Quoted arguments with spaces pass the JVM-argument check, and jvmArgs returns them exactly
    // as typed.
    QTest::keyClicks(args, "-Dname='a b'");
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_dialog->jvmArgs(), QStringLiteral("-Dname='a b'"));
    // An empty path stays empty at Apply; no automatic choice is written into it.
    QVERIFY(m_dialog->javaPath().isEmpty());
}

// Every finished edit of a new path asks the controller for a check; its answer shows beside
// the field, a failure in the error colour.
void SettingsDialogTest::javaPathChangesAskForACheck() {
    // The spy is attached before setJavaSettings because setting a non-empty path emits
    // javaPathChanged by itself, and the label then shows that the check is running.
    QSignalSpy changed(m_dialog.get(), &SettingsDialog::javaPathChanged);
    m_dialog->setJavaSettings(QStringLiteral("/opt/jdk-17/bin/java"), QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("/opt/jdk-17/bin/java"));
    QCOMPARE(label("javaCheckLabel")->text(), QStringLiteral("Проверяется…"));
    // The controller's answer replaces the "checking" text word for word.
    m_dialog->setJavaCheck(true, QStringLiteral("Java 17 — подходит."));
    QCOMPARE(label("javaCheckLabel")->text(), QStringLiteral("Java 17 — подходит."));

    QVERIFY(openDialog());
    auto* path = m_dialog->findChild<QLineEdit*>("javaPathEdit");
    path->setFocus();
    path->selectAll();
    // Leading and trailing spaces are typed on purpose: both the emitted path and javaPath() must
    // come back trimmed.
    QTest::keyClicks(path, "  /opt/jdk-21/bin/java ");
    auto* args = m_dialog->findChild<QLineEdit*>("jvmArgsEdit");
    args->setFocus(); // leaving the field finishes the edit
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("/opt/jdk-21/bin/java"));
    QCOMPARE(m_dialog->javaPath(), QStringLiteral("/opt/jdk-21/bin/java"));
    m_dialog->setJavaCheck(false, QStringLiteral("Java 21, а сборке нужна Java 17."));
    // A failed check is shown in the error colour, found in the label's style sheet.
    QVERIFY(label("javaCheckLabel")->styleSheet().contains(QStringLiteral("#ff6b6b")));

    // Passing through the field without a change asks nothing; clearing it needs no check.
    path->setFocus();
    args->setFocus();
    QCOMPARE(changed.count(), 2);
    // Clearing the field emits nothing and brings back the hint that Java will be chosen
    // automatically.
    path->clear();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(label("javaCheckLabel")->text(),
             QStringLiteral("Лаунчер подберёт Java нужной версии сам."));
}

// Each row holds arguments the dialog refuses, with the message it must show. A -Xmx heap flag
// belongs to the memory section, -cp belongs to the launcher, and an unclosed quote or a trailing
// backslash cannot be split into arguments.
void SettingsDialogTest::jvmArgsRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    QTest::newRow("heap") << "-XX:+UseG1GC -Xmx8G"
                          << "Аргумент -Xmx8G указывать нельзя: память задаётся в разделе "
                             "«Память (RAM)» выше.";
    QTest::newRow("classpath") << "-cp other.jar"
                               << "Аргумент -cp указывать нельзя: classpath и запуск игры "
                                  "задаёт лаунчер.";
    QTest::newRow("open quote") << "-Dname='a b"
                                << "В аргументах JVM не закрыта кавычка.";
    QTest::newRow("trailing backslash") << "-Da=b\\"
                                        << "Аргументы JVM заканчиваются обратной косой чертой.";
}

void SettingsDialogTest::jvmArgsRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // The arguments arrive through the setter, not by typing, so the refusal can only come from
    // the check made at Apply.
    m_dialog->setJavaSettings(QString(), typed);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QVERIFY(openDialog());
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 0);
    QVERIFY(label("jvmArgsMessageLabel")->isVisible());
    QCOMPARE(label("jvmArgsMessageLabel")->text(), message);
    auto* args = m_dialog->findChild<QLineEdit*>("jvmArgsEdit");
    // A refusal moves focus to the arguments field, so the player can correct it at once.
    QVERIFY(args->hasFocus());

    // Mended, the message goes and the dialog accepts.
    args->selectAll();
    QTest::keyClicks(args, "-XX:+UseG1GC");
    // The message hides as soon as the text is edited, before Apply is pressed again.
    QVERIFY(!label("jvmArgsMessageLabel")->isVisible());
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

void SettingsDialogTest::optionalGroups() {
    QVERIFY(openDialog());
    auto* group = m_dialog->findChild<QGroupBox*>("optionalGroupsGroup");
    // The optional groups section stays hidden until any groups are offered.
    QVERIFY(!group->isVisible());

    // The enabled list names "gone", which is not offered, and enabledGroups drops it, so only
    // "voice" remains.
    m_dialog->setOptionalGroups(QStringList{"shaders", "Карты & схемы", "voice"},
                                {"voice", "gone"});
    QVERIFY(group->isVisible());
    QCOMPARE(group->title(), QStringLiteral("Дополнительные группы"));
    const QList<QCheckBox*> checks = group->findChildren<QCheckBox*>();
    QCOMPARE(checks.size(), 3);
    // The box's text doubles the ampersand so it shows as a literal "&" rather than a mnemonic;
    // enabledGroups still reports the name with a single "&".
    QCOMPARE(checks.at(1)->text(), QStringLiteral("Карты && схемы"));
    QCOMPARE(m_dialog->enabledGroups(), QStringList{"voice"});

    // Below the fold of the scrolling pane: toggled as a click would, wherever they lie.
    checks.at(1)->click();
    checks.at(2)->click();
    // After the clicks, "Карты & схемы" is on and "voice" is off.
    QCOMPARE(m_dialog->enabledGroups(), QStringList{"Карты & схемы"});

    // Offered again (another server): the old boxes go.
    m_dialog->setOptionalGroups(QStringList{"shaders"}, {"shaders"});
    // QTRY_COMPARE keeps processing events until the count matches, so boxes that are removed only
    // later in the event loop still pass.
    QTRY_COMPARE(group->findChildren<QCheckBox*>().size(), 1);
    QCOMPARE(m_dialog->enabledGroups(), QStringList{"shaders"});
    // An empty offer hides the section and clears the enabled list.
    m_dialog->setOptionalGroups(QStringList{}, {});
    QVERIFY(!group->isVisible());
    QVERIFY(m_dialog->enabledGroups().isEmpty());
}

// The path is refused in both cases: after a failing answer, and while no answer has come yet.
void SettingsDialogTest::javaThatFailedItsCheckIsNotApplied_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("the check failed") << true;
    QTest::newRow("the check has not answered") << false;
}

// A Java path that did not pass its check is refused at Apply, beside the field, not at Play.
// The controller answers the check as it would, through setJavaCheck.
void SettingsDialogTest::javaThatFailedItsCheckIsNotApplied() {
    QFETCH(bool, answered);
    m_dialog->setJavaSettings(QString(), QString());
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QSignalSpy changed(m_dialog.get(), &SettingsDialog::javaPathChanged);
    QVERIFY(openDialog());
    auto* path = m_dialog->findChild<QLineEdit*>("javaPathEdit");
    path->setFocus();
    // The field starts empty, so the path is typed without selecting anything first.
    QTest::keyClicks(path, "/bin/false");
    // Apply straight from the field: the edit is finished by the click and the check asked.
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 0);
    // The Apply click itself finishes the edit, so exactly one check request is sent, carrying the
    // typed path.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("/bin/false"));
    // Only the "answered" row sends a failing reply; the other leaves the check still waiting.
    if (answered)
        m_dialog->setJavaCheck(false, QStringLiteral("/bin/false — это не Java."));

    // A second Apply is still refused. It shows either the failure text or a "checking" notice,
    // both in the error colour, and puts focus back on the path field.
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 0);
    QLabel* check = label("javaCheckLabel");
    QVERIFY(check->isVisible());
    QVERIFY(check->styleSheet().contains(QStringLiteral("#ff6b6b")));
    if (answered)
        QCOMPARE(check->text(), QStringLiteral("/bin/false — это не Java."));
    else
        QVERIFY(check->text().contains(QStringLiteral("проверяется")));
    QVERIFY(path->hasFocus());
    QCOMPARE(changed.count(), 1); // one question for one path

    // A good answer for the path lets it through.
    m_dialog->setJavaCheck(true, QStringLiteral("Java 17 — подходит."));
    // Once the answer for the current path passes, Apply accepts.
    QTest::mouseClick(boxButton(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

void SettingsDialogTest::typingAPathHidesTheAutomaticHint() {
    m_dialog->setJavaSettings(QString(), QString());
    QVERIFY(openDialog());
    QLabel* check = label("javaCheckLabel");
    QCOMPARE(check->text(), QStringLiteral("Лаунчер подберёт Java нужной версии сам."));
    auto* path = m_dialog->findChild<QLineEdit*>("javaPathEdit");
    path->setFocus();
    QTest::keyClicks(path, "/opt/jdk");
    // While a path is being typed, the automatic-choice hint is either hidden or replaced by other
    // text.
    QVERIFY(!check->isVisible() || !check->text().contains(QStringLiteral("сам")));
    // Clearing the field shows the automatic hint again.
    path->clear();
    QVERIFY(check->isVisible());
    QCOMPARE(check->text(), QStringLiteral("Лаунчер подберёт Java нужной версии сам."));
}

// The placeholder reads whole in the empty field.
void SettingsDialogTest::javaPlaceholderFits() {
    m_dialog->setJavaSettings(QString(), QString());
    QVERIFY(openDialog());
    auto* path = m_dialog->findChild<QLineEdit*>("javaPathEdit");
    // The style option is built from the line edit so the style returns the same text rectangle
    // the widget itself draws into.
    QStyleOptionFrame option;
    option.initFrom(path);
    // The frame width is part of the option, because the contents rectangle is measured inside the
    // frame.
    option.lineWidth = path->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, path);
    const QRect text = path->style()->subElementRect(QStyle::SE_LineEditContents, &option, path);
    // QLineEdit keeps two pixels free on either side of its text.
    const int room = text.width() - 4;
    // The placeholder's pixel width in the field's own font must fit the free room; on failure
    // both numbers are printed.
    const int needed = path->fontMetrics().horizontalAdvance(path->placeholderText());
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 > %2").arg(needed).arg(room)));
}

// The English hint is longer than the Russian; it still takes one line.
void SettingsDialogTest::recommendationFitsOneLineInEnglish() {
    // English translations are installed before the dialog is built, so its texts come out in
    // English.
    QVERIFY(orv::ui::Translations::install(orv::ui::Translations::Language::English));
    // The guard puts the pinned language back when the function returns, even when a check fails
    // early.
    const auto russianAgain = qScopeGuard([] { orv::test::pinLanguage(); });
    // A separate dialog is built here, because m_dialog was already built in init with the Russian
    // texts.
    auto dialog = std::make_unique<SettingsDialog>();
    dialog->setRamRange(512, 16384);
    dialog->setServer(QStringLiteral("Survival"), 4096);
    dialog->open();
    // The test waits for exposure rather than activation, since only the layout is measured.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* hint = dialog->findChild<QLabel*>(QStringLiteral("recommendedRamLabel"));
    QCOMPARE(hint->text(), QStringLiteral("Recommended by the server: 4096 MB"));
    // QTRY_VERIFY waits for the layout to settle after exposure; a height below two line spacings
    // means the hint is on one line.
    QTRY_VERIFY(hint->height() < 2 * hint->fontMetrics().lineSpacing());
    // The label is wide enough for its whole text, so nothing is cut off.
    QVERIFY(hint->width() >= hint->fontMetrics().horizontalAdvance(hint->text()));
}

void SettingsDialogTest::optionalGroupsWithDescriptions() {
    QVERIFY(openDialog());
    // This overload takes a name and a description for each group; an empty description adds no
    // text.
    m_dialog->setOptionalGroups(
        QList<orv::ui::OptionalGroupItem>{
            {QStringLiteral("shaders"), QStringLiteral("Мягкие тени и вода")},
            {QStringLiteral("maps"), QString()},
        },
        {QStringLiteral("maps")});
    // Every group's check box carries the same object name, so one lookup finds them all.
    const QList<QCheckBox*> checks = m_dialog->findChildren<QCheckBox*>("optionalGroupCheck");
    QCOMPARE(checks.size(), 2);
    const QList<QLabel*> descriptions = m_dialog->findChildren<QLabel*>("optionalGroupDescription");
    // Only "shaders" has a description, so only one description label exists; "maps" gets none.
    QCOMPARE(descriptions.size(), 1);
    QLabel* description = descriptions.first();
    QCOMPARE(description->text(), QStringLiteral("Мягкие тени и вода"));
    // The description is shown as plain text, so any markup in it would be displayed as-is rather
    // than interpreted.
    QCOMPARE(description->textFormat(), Qt::PlainText);
    QVERIFY(description->isVisible());
    // Under its own box, before the next group's.
    const QCheckBox* shaders =
        checks.at(0)->text() == QStringLiteral("shaders") ? checks.at(0) : checks.at(1);
    const QCheckBox* maps = shaders == checks.at(0) ? checks.at(1) : checks.at(0);
    // The description lies between its own box's bottom edge and the next box's top edge.
    QVERIFY(description->geometry().top() >= shaders->geometry().bottom());
    QVERIFY(description->geometry().bottom() <= maps->geometry().top());
    QCOMPARE(m_dialog->enabledGroups(), QStringList{QStringLiteral("maps")});

    // Offered again without descriptions, none is left behind.
    m_dialog->setOptionalGroups(QStringList{QStringLiteral("shaders")}, {});
    QVERIFY(m_dialog->findChildren<QLabel*>("optionalGroupDescription").isEmpty());
}

ORV_TEST_MAIN(SettingsDialogTest)
#include "tst_settingsdialog.moc"
