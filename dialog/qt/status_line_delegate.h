// Draws the status list's lines wrapped to the list's width: at word boundaries
// where there are any, and anywhere in a run without them (a SHA-256 digest,
// Japanese text), each row as tall as its wrapped text.  The same layout measures
// and paints a line, so rows never overlap nor cut their last words off.
#pragma once

#include <QStyledItemDelegate>

namespace dialog {

class StatusLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace dialog
