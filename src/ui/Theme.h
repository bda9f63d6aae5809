#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace orv::ui {

// The dark theme as one style sheet. Set on the main window, it cascades to every screen and to
// dialogs and message boxes parented to the window.
QString globalStyleSheet();

// A push button that acts: named for the style sheet and tests, with the pointing-hand cursor.
QPushButton* actionButton(const QString& text, const char* objectName, QWidget* parent);

} // namespace orv::ui
