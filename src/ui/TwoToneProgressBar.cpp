/*
 * Draws the bar's frame and chunk through the style with the label turned off, then draws the
 * label twice: outside the filled part in the palette's text colour, and inside it in the on-chunk
 * colour.
 */
#include "ui/TwoToneProgressBar.h"

#include <QRegion>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace orv::ui {

TwoToneProgressBar::TwoToneProgressBar(QWidget* parent)
    : QProgressBar(parent) {}

TwoToneProgressBar::~TwoToneProgressBar() = default;

void TwoToneProgressBar::paintEvent(QPaintEvent* event) {
    if (orientation() != Qt::Horizontal || invertedAppearance()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const bool labelled = option.textVisible && !option.text.isEmpty();
    option.textVisible = false;
    painter.drawControl(QStyle::CE_ProgressBar, option);
    // With no range (maximum not above minimum) there is no fraction to split the label at, so the
    // label is left undrawn.
    if (!labelled || maximum() <= minimum())
        return;

    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    // Value 30 in 0..120 gives 0.25; over contents 200 px wide, the filled part is then 50 px from
    // the contents' left edge, and visualRect mirrors it in right-to-left layouts.
    const double fraction =
        static_cast<double>(value() - minimum()) / static_cast<double>(maximum() - minimum());
    const QRect filled = QStyle::visualRect(
        layoutDirection(), rect(),
        QRect(contents.left(), 0, static_cast<int>(contents.width() * fraction), height()));
    // The theme centres the label ("text-align: center"), which a style sheet applies while
    // drawing rather than through the widget's alignment.
    const Qt::Alignment alignment = Qt::AlignCenter;

    painter.setPen(palette().color(QPalette::Text));
    painter.setClipRegion(QRegion(rect()).subtracted(filled));
    painter.drawText(rect(), alignment, option.text);
    painter.setPen(m_textOnChunk);
    painter.setClipRect(filled);
    painter.drawText(rect(), alignment, option.text);
}

} // namespace orv::ui
