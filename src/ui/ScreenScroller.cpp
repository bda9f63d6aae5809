#include "ui/ScreenScroller.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace orv::ui {

ScreenScroller::ScreenScroller(QWidget* screen, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Only the screen's own controls take the keyboard: a focus stop on the frame around them
    // would be invisible. A focused control is scrolled into view all the same.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setWidget(screen);
    // A screen's minimum changes with what it shows (a message, a longer status).
    screen->installEventFilter(this);
}

ScreenScroller::~ScreenScroller() = default;

void ScreenScroller::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitScreen();
}

bool ScreenScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fitScreen();
    return QScrollArea::eventFilter(watched, event);
}

void ScreenScroller::fitScreen() {
    QWidget* screen = widget();
    if (screen == nullptr)
        return;
    const QSize minimum = screen->minimumSizeHint().expandedTo(screen->minimumSize());
    QSize room = maximumViewportSize();
    // A scroll bar that has to show takes its breadth from the other direction.
    const bool scrollsDown = minimum.height() > room.height();
    const bool scrollsAcross = minimum.width() > room.width();
    if (scrollsDown)
        room.rwidth() -= verticalScrollBar()->sizeHint().width();
    if (scrollsAcross)
        room.rheight() -= horizontalScrollBar()->sizeHint().height();
    const QSize size(std::max(room.width(), minimum.width()),
                     std::max(room.height(), minimum.height()));
    if (screen->size() != size)
        screen->resize(size);
}

} // namespace orv::ui
