/*
 * Paints a push button entirely by itself, without the base class's painting, so that it looks the
 * same under every style. sizeHint() and paintEvent() share TextLeft() and the header's distances,
 * so a change to one of these moves the drawing and the measured size together. Mouse events only
 * set a flag and ask for a repaint, which reads it.
 */
#include "ui/HoverButton.h"

#include "ui/FocusFrame.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtWidgets/qdrawutil.h>

#include <algorithm>

HoverButton::HoverButton(const QString& text, const QPixmap& picture, QWidget* parent)
    : QPushButton(text, parent)
    , m_picture(picture)
{
}

int HoverButton::TextLeft() const
{
    // Sizes are in device-independent pixels: a picture 32 pixels wide at ratio 2 counts as 16, so
    // the text starts at 21. Without a picture it starts at 2.
    return m_picture.isNull() ? PictureLeft : m_picture.deviceIndependentSize().toSize().width() + TextGap;
}

QSize HoverButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The taller of picture and text decides. A font 14 high needs 4 + 14 + 4 = 22, which beats a
    // picture of 16 but not one of 32.
    const int height =
        std::max(m_picture.deviceIndependentSize().toSize().height(), TextTop + metrics.height() + TextTop);
    return { TextLeft() + metrics.horizontalAdvance(text()) + TextGap, height };
}

QSize HoverButton::minimumSizeHint() const
{
    return sizeHint();
}

void HoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    // The edges of the classic button face this colour belongs to, rather than the style's.
    QPalette face(FaceColor());
    face.setColor(QPalette::Light, Qt::white);
    face.setColor(QPalette::Midlight, FaceColor());
    face.setColor(QPalette::Dark, QColor(128, 128, 128));
    face.setColor(QPalette::Shadow, Qt::black);
    // Pressed wins over hovered. The sunken frame fills its own inside, so only the other branch
    // paints the background.
    if (isDown()) {
        const QBrush fill(FaceColor());
        qDrawWinButton(&painter, area, face, true, &fill);
    } else {
        painter.fillRect(area, FaceColor());
        if (m_hovered && isEnabled()) {
            painter.setPen(face.color(QPalette::Light));
            painter.drawLine(area.topLeft(), area.topRight());
            painter.drawLine(area.topLeft(), area.bottomLeft());
            // The dark lines come second and so take the two corners they share with the light
            // ones.
            painter.setPen(face.color(QPalette::Dark));
            painter.drawLine(area.bottomLeft(), area.bottomRight());
            painter.drawLine(area.topRight(), area.bottomRight());
        }
    }
    if (!m_picture.isNull()) {
        QStyleOption option;
        option.initFrom(this);
        painter.drawPixmap(PictureLeft,
                           0,
                           isEnabled() ? m_picture : style()->generatedIconPixmap(QIcon::Disabled, m_picture, &option));
    }
    // A command that cannot be given now looks so, picture and text.
    painter.setPen(isEnabled() ? QColor(Qt::black) : face.color(QPalette::Dark));
    painter.setFont(font());
    const int left = TextLeft();
    // The limits at 0 keep a button narrower than its text start from giving a negative size:
    // width 15 with the text at 21 gives 0, not -6.
    painter.drawText(QRect(left, TextTop, std::max(area.width() - left, 0), std::max(area.height() - TextTop, 0)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     text());
    if (hasFocus()) {
        // Around the text, as classic buttons have it; inside the edges, which stay as they are.
        const QFontMetrics metrics(font());
        // Two pixels wider than the text on each side and one above and below, then cut to stay
        // inside the edges. If less than two pixels remain, FocusFrame draws nothing.
        const QRect textArea(left - 2, TextTop - 1, metrics.horizontalAdvance(text()) + 4, metrics.height() + 2);
        FocusFrame::Draw(painter, textArea.intersected(area.adjusted(2, 2, -2, -2)), Qt::black);
    }
}

void HoverButton::keyPressEvent(QKeyEvent* event)
{
    // A push button answers Enter in dialogs only; this one stands in a window's strip.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Holding Enter clicks once; the repeats are swallowed here and do not reach the parent.
        if (!event->isAutoRepeat()) {
            click();
        }
        return;
    }
    QPushButton::keyPressEvent(event);
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
