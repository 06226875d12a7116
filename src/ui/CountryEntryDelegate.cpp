/*
 * Draws a row from a picture, a text and a few flags. The view calls paint, which takes these from
 * the model and the option and passes them to PaintEntry; that is static and keeps no state, so
 * the same look can be drawn without a view. Painting and sizeHint share the offsets, which keeps
 * the measured width in step with the drawing.
 */
#include "ui/CountryEntryDelegate.h"

#include <QPainter>

#include <algorithm>

CountryEntryDelegate::CountryEntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void CountryEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    PaintEntry(*painter,
               option.rect,
               option.palette,
               index.data(Qt::DecorationRole).value<QPixmap>(),
               index.data(Qt::DisplayRole).toString(),
               selected,
               option.state.testFlag(QStyle::State_HasFocus),
               selected);
}

QSize CountryEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The last term is the right margin: a text 60 pixels wide gives 40 + 60 + 10 = 110. The
    // picture is not measured and has 30 pixels before the text begins.
    return { TextLeft + option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + PictureLeft,
             EntryHeight };
}

void CountryEntryDelegate::PaintEntry(QPainter& painter,
                                      const QRect& rect,
                                      const QPalette& palette,
                                      const QPixmap& picture,
                                      const QString& text,
                                      bool selected,
                                      bool focus,
                                      bool highlighted)
{
    // The painter is the caller's, so its pen and brush are put back at the end.
    painter.save();
    // The list's background: Qt's Base role is what other systems call the window colour.
    painter.fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    if (focus) {
        painter.setPen(QPen(palette.color(QPalette::Text), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle's size, hence the smaller one.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    if (!picture.isNull()) {
        const QSize size = picture.deviceIndependentSize().toSize();
        // Centred downwards: a picture 12 high in a row of 20 starts 4 below its top.
        painter.drawPixmap(rect.left() + PictureLeft, rect.top() + (rect.height() - size.height()) / 2, picture);
    }
    painter.setPen(highlighted ? Qt::white : Qt::black);
    // A row narrower than the text's offset gets width 0 instead of a negative one.
    const QRect textRect(rect.left() + TextLeft, rect.top(), std::max(rect.width() - TextLeft, 0), rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}
