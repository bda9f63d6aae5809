#pragma once

#include <QLabel>

namespace orv::ui {

// A one-line label that never widens its window: a text longer than the label is drawn cut
// with an ellipsis, and the whole text is its tool tip. text() is always the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ~ElidedLabel() override;

    // Hides QLabel::setText, which is not virtual: callers that hold an ElidedLabel keep the
    // tool tip in step with the text.
    void setText(const QString& text);
    bool isElided() const;
    // Where the cut falls; the end by default. A path reads best cut in the middle, keeping its
    // start and its file name.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString line() const;
    QRect textArea() const;
    void updateToolTip();

    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace orv::ui
