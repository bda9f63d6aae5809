#include "ui/ScreenFit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace orv::ui {

namespace {

// Shifts the span [start, start + length) into [low, high) where it fits; when it does not,
// its start stays visible.
int clampedStart(int start, int length, int low, int high) {
    if (start + length > high)
        start = high - length;
    return std::max(start, low);
}

const QScreen* screenOf(const QWidget* window) {
    if (const QWidget* parent = window->parentWidget(); parent != nullptr) {
        if (const QScreen* screen =
                QGuiApplication::screenAt(parent->window()->geometry().center()))
            return screen;
    }
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        if (const QScreen* screen = QGuiApplication::screenAt(window->geometry().center()))
            return screen;
    }
    return window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
}

} // namespace

QMargins ScreenFit::frameMargins(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle(); handle != nullptr) {
        const QMargins real = handle->frameMargins();
        if (!real.isNull())
            return real;
    }
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    // Title bars are about two lines of text tall on the common desktops; a little too much
    // room costs nothing, too little puts the bottom buttons off the display.
    const int titleBar = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight),
                                  2 * window->fontMetrics().height()) +
                         4;
    return {2, titleBar, 2, 2};
}

QRect ScreenFit::availableGeometry(const QWidget* window) {
    const QScreen* screen = screenOf(window);
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QSize ScreenFit::availableClientSize(const QWidget* window) {
    const QRect available = availableGeometry(window);
    if (!available.isValid())
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QMargins frame = frameMargins(window);
    return available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

QRect ScreenFit::placed(const QRect& client, const QMargins& frame, const QRect& available,
                        const QSize& minimum) {
    if (!available.isValid())
        return client;
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = client.size().boundedTo(room).expandedTo(minimum);
    const int frameWidth = size.width() + frame.left() + frame.right();
    const int frameHeight = size.height() + frame.top() + frame.bottom();
    const int left = clampedStart(client.x() - frame.left(), frameWidth, available.left(),
                                  available.right() + 1);
    const int top = clampedStart(client.y() - frame.top(), frameHeight, available.top(),
                                 available.bottom() + 1);
    return {QPoint(left + frame.left(), top + frame.top()), size};
}

void ScreenFit::fitOnScreen(QWidget* window) {
    const QRect available = availableGeometry(window);
    const QMargins frame = frameMargins(window);
    QRect client = window->geometry();
    // A window nobody has placed yet opens in the middle of its display.
    if (!window->testAttribute(Qt::WA_Moved) && window->parentWidget() == nullptr) {
        const QSize size = client.size().boundedTo(available.size().shrunkBy(frame));
        client.moveTopLeft(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    const QRect target = placed(client, frame, available, window->minimumSize());
    if (target.size() != window->size())
        window->resize(target.size());
    // move() places the frame, not the contents.
    const QPoint framePosition = target.topLeft() - QPoint(frame.left(), frame.top());
    if (target.topLeft() != window->geometry().topLeft())
        window->move(framePosition);
}

} // namespace orv::ui
