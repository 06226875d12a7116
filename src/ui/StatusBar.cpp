#include "ui/StatusBar.h"

#include "ui/AccessibleRoles.h"

#include <QPainter>

namespace {

const QColor Background(236, 233, 216);
constexpr int TextIndent = 15;
constexpr qsizetype MaxDrawnText = 199;

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent)
{
    AccessibleRoles::Assign(QString::fromLatin1(staticMetaObject.className()), QAccessible::StatusBar);
    SetText({});
}

void StatusBar::SetText(const QString& text)
{
    m_text = text;
    // A screen reader reads the name: the text the bar draws, or at least what the bar is.
    setAccessibleName(text.isEmpty() ? QStringLiteral("Status") : text.left(MaxDrawnText));
    update();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(TextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text.left(MaxDrawnText));
}
