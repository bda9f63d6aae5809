#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace orv::ui {

// Keeps top-level windows on the part of their display that windows may use: a window larger
// than that area is shrunk to it, and one that reaches past an edge is moved back, its title
// bar first, so the window can always be moved and its buttons reached.
class ScreenFit {
public:
    // The frame the window system draws around `window`: the real one once known, else an
    // estimate of a title bar (before the first show the window system has not told us yet).
    static QMargins frameMargins(const QWidget* window);
    // The area of the display `window` is on (or will open on) that windows may use, in
    // logical pixels.
    static QRect availableGeometry(const QWidget* window);
    // The room for the window's own contents: the available area less the frame.
    static QSize availableClientSize(const QWidget* window);
    // `client` (the window's geometry without frame) moved, and shrunk where needed, so that
    // with `frame` around it lies within `available`; never smaller than `minimum`.
    static QRect placed(const QRect& client, const QMargins& frame, const QRect& available,
                        const QSize& minimum);
    // Applies placed() to the top-level `window`.
    static void fitOnScreen(QWidget* window);
};

} // namespace orv::ui
