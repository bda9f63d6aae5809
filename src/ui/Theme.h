#pragma once

#include <QString>

namespace orv::ui {

// The dark theme as one style sheet. Set on the main window, it cascades to every screen and to
// dialogs and message boxes parented to the window.
QString globalStyleSheet();

} // namespace orv::ui
