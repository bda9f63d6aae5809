/*
 * Assembles the application-wide style sheet and creates a few widgets already styled to match it.
 * globalStyleSheet fills the brand colour into one large rule set, then appends horizontal scroll
 * bar, check box and focus rules, each of which has already filled its own %n placeholders with
 * colour constants from Theme.h. textColourRule gives a one-declaration rule for a single label's
 * own style sheet. actionButton and gameOutputView build a button and a read-only output view with
 * object names, accessible names and cursors or fonts set.
 */
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPushButton>

namespace orv::ui {

namespace {

// Without these a horizontal bar (a long line in a list, a wide dialog) falls back to the
// platform's light bar on the dark window.
QString horizontalScrollBarRules() {
    // A two-argument arg fills %1 and %2 in one pass, so a colour containing a percent sign cannot
    // be taken for a later placeholder.
    return QStringLiteral(
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n"
               "QScrollBar::handle:horizontal { background: %1; border-radius: 4px;"
               " min-width: 30px; }\n"
               "QScrollBar::handle:horizontal:hover { background: %2; }\n"
               "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0;"
               " background: none; }\n"
               "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {"
               " background: none; }\n")
        .arg(kBorderColour, kScrollHandleHoverColour);
}

// The platform's indicator is drawn dark on the dark window; these draw a square box in the
// theme's colours, filled with the accent and ticked when checked (a filled dot in a rounded box
// would read as a radio button).
QString checkBoxRules() {
    // These rules are appended after the general QWidget rule, so the transparent background
    // overrides the window colour behind each check box.
    return QStringLiteral("QCheckBox { background: transparent; spacing: 8px; }\n"
                          "QCheckBox::indicator { width: 12px; height: 12px; padding: 2px;"
                          " border: 2px solid %1; border-radius: 3px; background: #050a16; }\n"
                          "QCheckBox::indicator:hover { border-color: %2; }\n"
                          "QCheckBox::indicator:checked { border-color: %2; background-color: %2;"
                          " image: url(:/theme/check.png); }\n"
                          "QCheckBox:disabled { color: #636e82; }\n"
                          "QCheckBox::indicator:disabled { border-color: #0e2236; }\n"
                          "QCheckBox::indicator:focus { border-color: %3; }\n")
        .arg(kBorderColour, kBrandColour, kFocusColour);
}

// Fields and spin boxes frame their focus in the accent (they have no hover colour to be
// confused with); the controls below would otherwise show none.
QString focusRules() {
    // Appended after the main sheet. At equal specificity the later rule wins, so a focused button
    // keeps the focus colour even while hovered.
    return QStringLiteral("QPushButton:focus { border-color: %1; }\n"
                          "QListWidget:focus { border: 2px solid %1; }\n")
        .arg(kFocusColour);
}

} // namespace

QString globalStyleSheet() {
    // %1 is the brand colour.
    QString sheet = QStringLiteral(
        "QMainWindow, QWidget { background-color: #00010E; color: #c8d6e5; }\n"
        "QLabel { background: transparent; color: #c8d6e5; }\n"
        "QLineEdit { background: #050a16; border: 2px solid #1a3a5c; border-radius: 8px;"
        " color: #c8d6e5; padding: 8px 12px; font-size: 14px;"
        " selection-background-color: %1; }\n"
        "QLineEdit:focus { border-color: %1; }\n"
        "QLineEdit:disabled { color: #636e82; border-color: #0e2236; }\n"
        "QGroupBox { background: #080d1a; border: 1px solid #1a3a5c; border-radius: 10px;"
        " padding: 20px 16px 12px 16px; margin-top: 14px; font-weight: 600; }\n"
        "QGroupBox::title { color: %1; subcontrol-origin: margin;"
        " subcontrol-position: top left; padding: 0 8px; }\n"
        "QListWidget { background: #050a16; border: 1px solid #1a3a5c; border-radius: 8px;"
        " color: #c8d6e5; outline: none; }\n"
        "QListWidget::item { padding: 8px 12px; border-bottom: 1px solid #0c1e38; }\n"
        "QListWidget::item:selected { background: #102845; color: #8FFDFF; }\n"
        "QListWidget::item:hover { background: #0c1a30; }\n"
        "QPushButton { background: transparent; border: 2px solid #1a3a5c; border-radius: 8px;"
        " color: #c8d6e5; padding: 8px 16px; font-weight: 600; font-size: 13px; }\n"
        "QPushButton:hover { border-color: %1; color: %1; }\n"
        "QPushButton:pressed { background: #0e2240; }\n"
        "QPushButton:disabled { color: #636e82; border-color: #0e2236; }\n"
        "QProgressBar { background: #050a16; border: 1px solid #1a3a5c; border-radius: 5px;"
        " text-align: center; color: #c8d6e5; font-size: 12px; }\n"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 %1, stop:1 #8FFDFF); border-radius: 4px; }\n"
        "QSpinBox { background: #050a16; border: 2px solid #1a3a5c; border-radius: 8px;"
        " color: #c8d6e5; padding: 6px 10px; }\n"
        "QSpinBox:focus { border-color: %1; }\n"
        "QSpinBox::up-button, QSpinBox::down-button { background: transparent; border: none;"
        " width: 20px; }\n"
        "QSpinBox::up-arrow { image: none; border-left: 5px solid transparent;"
        " border-right: 5px solid transparent; border-bottom: 5px solid #c8d6e5; }\n"
        "QSpinBox::down-arrow { image: none; border-left: 5px solid transparent;"
        " border-right: 5px solid transparent; border-top: 5px solid #c8d6e5; }\n"
        "QStatusBar { background: #010110; color: #636e82; border-top: 1px solid #0e2236;"
        " font-size: 12px; }\n"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
        "QScrollBar::handle:vertical { background: #1a3a5c; border-radius: 4px;"
        " min-height: 30px; }\n"
        "QScrollBar::handle:vertical:hover { background: #26669a; }\n"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0;"
        " background: none; }\n"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n"
        "QDialog { background-color: #00010E; color: #c8d6e5; }\n"
        "QDialogButtonBox QPushButton { min-width: 80px; padding: 8px 20px; }\n"
        "QToolTip { background: #010110; color: #c8d6e5; border: 1px solid #1a3a5c;"
        " border-radius: 6px; padding: 6px 10px; }\n"
        "QMessageBox { background-color: #00010E; }\n"
        "QMessageBox QLabel { color: #c8d6e5; }\n");
    // With a single argument, arg replaces every occurrence of the lowest-numbered placeholder, so
    // one call fills all of them.
    sheet = sheet.arg(kBrandColour);
    // Appended only after the arg call; these pieces have already filled their own placeholders,
    // so none of their text is substituted again.
    sheet += horizontalScrollBarRules();
    sheet += checkBoxRules();
    sheet += focusRules();
    return sheet;
}

QString textColourRule(QLatin1StringView colour) {
    // The result is a bare declaration for a widget's own style sheet; "red" gives "color: red;".
    return QStringLiteral("color: ") + colour + u';';
}

QString buttonFocusRule() {
    // The same focus rule as focusRules, as a standalone string for a single widget's own style
    // sheet.
    return QStringLiteral("QPushButton:focus {  border-color: %1;}").arg(kFocusColour);
}

QPushButton* actionButton(const QString& text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // The object name is read as Latin-1, so names are expected in plain ASCII, like those passed
    // in the settings dialog.
    button->setObjectName(QString::fromLatin1(objectName));
    // The accessible name is the visible text, so a screen reader announces what is shown.
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPlainTextEdit* gameOutputView(QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(QStringLiteral("gameOutput"));
    // A free function has no tr, so translate is called with an explicit context, which
    // translation files must use too.
    view->setAccessibleName(QCoreApplication::translate("orv::ui::Theme", "Вывод игры"));
    view->setReadOnly(true);
    // Read-only, yet selectable by mouse and keyboard, so the output can be copied.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The text is never edited by the player, so no undo history is kept for what is appended.
    view->setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The style hint and fixed pitch ask for a monospace face even if the system font lookup
    // yields another.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    view->setFont(font);
    // Stack traces indent with tabs; the default stop of 80 px pushes them off the view.
    view->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 4);
    // The view's own rule sets its colours; its focus border uses the same focus colour as the
    // global rules.
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #050a16; border: 1px solid %1;"
                                       " border-radius: 8px; color: #c8d6e5; padding: 4px;"
                                       " selection-background-color: %2; }"
                                       "QPlainTextEdit:focus { border-color: %3; }")
                            .arg(kBorderColour, kBrandColour, kFocusColour));
    return view;
}

} // namespace orv::ui
