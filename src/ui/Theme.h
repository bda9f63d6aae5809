#pragma once

#include <QLatin1StringView>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace orv::ui {

// Colour roles of the theme, for rules and texts built outside the global sheet.
// The community's colour: titles, accents, focus and the action button.
inline constexpr QLatin1StringView kBrandColour{"#26A4EF"};
inline constexpr QLatin1StringView kMutedTextColour{"#636e82"};
inline constexpr QLatin1StringView kBorderColour{"#1a3a5c"};
inline constexpr QLatin1StringView kScrollHandleHoverColour{"#26669a"};
// Failure headlines.
inline constexpr QLatin1StringView kErrorColour{"#ff6b6b"};
// A game server that answers: the green of the Play button.
inline constexpr QLatin1StringView kOnlineColour{"#92FF94"};
// The keyboard focus frame of buttons, lists, check boxes and output views: unlike every border,
// hover and accent colour of the theme, so the focus stands out whatever else a control shows.
inline constexpr QLatin1StringView kFocusColour{"#FFFFFF"};

// The dark theme as one style sheet. Set on the main window, it cascades to every screen and to
// dialogs and message boxes parented to the window.
QString globalStyleSheet();

// A widget's own rule for its text colour, "color: <colour>;".
QString textColourRule(QLatin1StringView colour);

// For push buttons with a style sheet of their own, which hides the global sheet's focus frame:
// appended last, so the frame shows over their hover and pressed rules.
QString buttonFocusRule();

// A push button that acts: named for the style sheet, tests and assistive technology (after
// its text), with the pointing-hand cursor.
QPushButton* actionButton(const QString& text, const char* objectName, QWidget* parent);

// A read-only, selectable, monospace view of the game's own output, named "gameOutput" and
// "Вывод игры" for assistive technology.
QPlainTextEdit* gameOutputView(QWidget* parent);

} // namespace orv::ui
