#pragma once

#include <QStyledItemDelegate>

namespace orv::ui {

// Paints a server row with the server's live status at its right edge, in the status's own
// colour; the row's own text is cut before it so the status always shows whole.
class ServerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The status text of a row ("12/100 · 35 мс", "Не в сети"; empty for none) and its colour.
    static constexpr int StatusTextRole = Qt::UserRole + 1;
    static constexpr int StatusColourRole = Qt::UserRole + 2;

    explicit ServerRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace orv::ui
