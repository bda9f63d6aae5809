#pragma once

#include <QScrollArea>

namespace orv::ui {

// Holds one screen of the main window: the screen fills the view, and scrolls only where the
// view is smaller than the screen's minimum (a small or highly scaled display). Unlike a
// resizable QScrollArea it never asks a word-wrapped label for its preferred height, so a
// screen that can shrink to fit does not scroll.
class ScreenScroller : public QScrollArea {
    Q_OBJECT

public:
    ScreenScroller(QWidget* screen, QWidget* parent);
    ~ScreenScroller() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitScreen();
};

} // namespace orv::ui
