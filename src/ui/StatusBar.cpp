#include "ui/StatusBar.h"

#include <QPainter>

namespace {

const QColor Background(236, 233, 216);
constexpr int TextIndent = 15;
constexpr qsizetype MaxDrawnText = 199;

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent)
{
}

void StatusBar::SetText(const QString& text)
{
    m_text = text;
    update();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(TextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text.left(MaxDrawnText));
}
