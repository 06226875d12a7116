#pragma once

#include <QStyledItemDelegate>

/** Draws the server list's cells: no selection highlight, and a cell's picture alone and centred. */
class ServerListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerListDelegate)

public:
    explicit ServerListDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
