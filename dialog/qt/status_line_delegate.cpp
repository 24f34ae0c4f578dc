#include "dialog/qt/status_line_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace dialog {

namespace {

// Room left and right of the text, and above and below it, in pixels.
constexpr int kMarginX = 2;
constexpr int kMarginY = 1;

// The width a line may take: the list's visible width, less the margins.
int TextWidth(const QStyleOptionViewItem& option) {
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
    return std::max(1, width - 2 * kMarginX);
}

// Lays `text` out in lines of at most `width` pixels; returns the height taken.
qreal LayOut(QTextLayout& layout, int width) {
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

}  // namespace

QSize StatusLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const int width = TextWidth(opt);
    QTextLayout layout(opt.text, opt.font);
    const qreal height = std::max<qreal>(LayOut(layout, width), QFontMetricsF(opt.font).height());
    return QSize(width + 2 * kMarginX, static_cast<int>(std::ceil(height)) + 2 * kMarginY);
}

void StatusLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws the row's background, selection and focus; the text is ours.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QTextLayout layout(text, opt.font);
    LayOut(layout, TextWidth(opt));
    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(opt.rect.left() + kMarginX, opt.rect.top() + kMarginY));
    painter->restore();
}

}  // namespace dialog
