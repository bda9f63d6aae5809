/*
 * Paints a server row with its status text right-aligned beside the row's own text; a row with no
 * status is drawn by the base delegate unchanged. Otherwise the row text is cut short to leave
 * room for the status and a gap, the style draws the row, and the status is drawn on top in its
 * colour role.
 */
#include "ui/ServerRowDelegate.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace orv::ui {

namespace {

// Pixels kept between the cut row text and the status.
constexpr int kStatusGap = 16;

} // namespace

ServerRowDelegate::ServerRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QString status = index.data(StatusTextRole).toString();
    if (status.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem row(option);
    initStyleOption(&row, index);
    const QWidget* widget = row.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &row, widget);
    const QFontMetrics metrics(row.font);
    const int statusWidth = metrics.horizontalAdvance(status);
    // The style would cut the text at the row's edge, under the status; cut it before.
    const int room = std::max(0, textRect.width() - statusWidth - kStatusGap);
    // For example, a 300-pixel text area and a 60-pixel status leave 224 pixels for the row text.
    row.text = metrics.elidedText(row.text, row.textElideMode, room);
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    painter->save();
    painter->setFont(row.font);
    const QColor colour = index.data(StatusColourRole).value<QColor>();
    // A row without a valid colour set falls back to the palette's text colour.
    painter->setPen(colour.isValid() ? colour : row.palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, status);
    painter->restore();
}

} // namespace orv::ui
