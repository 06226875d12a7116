#include "ui/FocusFrame.h"

#include <QBrush>
#include <QPainter>

void FocusFrame::Draw(QPainter& painter, const QRect& area, const QColor& colour)
{
    if (area.width() < 2 || area.height() < 2) {
        return;
    }
    painter.save();
    // A checkered brush rather than a dotted pen: the dots keep one pixel apart at any length.
    painter.setBrushOrigin(area.topLeft());
    const QBrush dots(colour, Qt::Dense4Pattern);
    painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), dots);
    painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), dots);
    painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), dots);
    painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), dots);
    painter.restore();
}
