#include "ui/ServerListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

ServerListDelegate::ServerListDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void ServerListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row is selected only to choose the server to connect to; the list shows no highlight.
    QStyleOptionViewItem plain(option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.typeId() != QMetaType::QPixmap) {
        QStyledItemDelegate::paint(painter, plain, index);
        return;
    }
    // The default places a picture at the left of its text; the Country cell has only the flag.
    initStyleOption(&plain, index);
    plain.icon = QIcon();
    plain.features &= ~QStyleOptionViewItem::HasDecoration;
    const QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, plain.widget);
    const QPixmap picture = decoration.value<QPixmap>();
    const QSize size = picture.deviceIndependentSize().toSize();
    // Centred by integer division, an odd spare pixel below the flag; QStyle::alignedRect would put it above.
    const QRect& cell = plain.rect;
    painter->drawPixmap(
        cell.left() + (cell.width() - size.width()) / 2, cell.top() + (cell.height() - size.height()) / 2, picture);
}
