/*
 * Paints small pictures with QPainter, anew on every call, since nothing is cached. Each picture
 * goes through draw, which makes a transparent pixmap at the screen's scale and hands a painter on
 * it to the picture's lambda. The lambdas work in logical pixels from the top left corner, so they
 * have to keep within the width and height they gave to draw. The colours above them are all they
 * share.
 */
#include "ui/Artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

const QColor Ink(60, 60, 60);
const QColor Red(204, 0, 0);
const QColor Blue(40, 90, 170);
const QColor Green(40, 140, 60);

// Drawn for the screens' dots per inch, so that a screen with twice as many shows it as sharp.
QPixmap draw(int width, int height, const std::function<void(QPainter&)>& paint)
{
    // Falls back to 1 where no application object exists. Sizes are rounded up, so that no part of
    // a picture is cut off: 16 pixels at a ratio of 1.1 give 17.6, hence 18.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(qCeil(width * ratio), qCeil(height * ratio));
    // Has to come before the painter is opened, which takes its scale from the pixmap: at a ratio
    // of 2 the point (8, 8) lands on the device pixel (16, 16).
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return pixmap;
}

} // namespace

QPixmap Artwork::SettingsIcon()
{
    return draw(16, 16, [](QPainter& p) {
        // A gear: eight teeth around a ring.
        p.translate(8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        for (int tooth = 0; tooth < 8; ++tooth) {
            p.drawRect(QRectF(-1.5, -7.5, 3, 4));
            // Turns the coordinates, not the tooth: eight turns of 45 degrees make a full circle,
            // so the ring is drawn unrotated again.
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 5, 5);
        p.setBrush(QColor(212, 208, 200));
        p.drawEllipse(QPointF(0, 0), 2, 2);
    });
}

QPixmap Artwork::UpdateIcon()
{
    return draw(16, 16, [](QPainter& p) {
        // A downward arrow into a tray.
        p.setPen(QPen(Green, 2));
        p.drawLine(QPointF(8, 1), QPointF(8, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(Green);
        p.drawPolygon(QPolygonF({ QPointF(3.5, 7), QPointF(12.5, 7), QPointF(8, 12) }));
        p.setPen(QPen(Ink, 1.5));
        p.drawPolyline(QPolygonF({ QPointF(1.5, 11), QPointF(1.5, 14.5), QPointF(14.5, 14.5), QPointF(14.5, 11) }));
    });
}

QPixmap Artwork::HelpIcon()
{
    return draw(16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QFont font = p.font();
        // In pixels rather than points, so that the sign fits the circle at any font resolution.
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    });
}

QPixmap Artwork::FirefoxIcon()
{
    return draw(16, 16, [](QPainter& p) {
        // A globe with an orange arc around it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 110, 200));
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(QColor(240, 130, 20), 2.5));
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from 100 to
        // 350 degrees, which leaves the gap at the upper right.
        p.drawArc(QRectF(1.5, 1.5, 13, 13), 100 * 16, 250 * 16);
    });
}

QPixmap Artwork::OpenVpnIcon()
{
    return draw(16, 16, [](QPainter& p) {
        // Two screens: another client beside this one.
        p.setPen(QPen(Ink, 1));
        p.setBrush(Red);
        p.drawRect(QRectF(0.5, 1.5, 8, 6));
        p.drawRect(QRectF(7.5, 7.5, 8, 6));
        p.drawLine(QPointF(4.5, 8), QPointF(4.5, 11));
        p.drawLine(QPointF(2, 11), QPointF(7, 11));
    });
}

QPixmap Artwork::ServerPicture()
{
    return draw(48, 56, [](QPainter& p) {
        // A server cabinet with its lights.
        p.setPen(QPen(Ink, 1.5));
        p.setBrush(QColor(225, 225, 230));
        p.drawRoundedRect(QRectF(6, 2, 36, 50), 4, 4);
        for (int shelf = 0; shelf < 3; ++shelf) {
            // The shelves start at 8, 22 and 36; the last ends at 45, inside the cabinet's lower
            // edge at 52.
            const qreal y = 8 + shelf * 14;
            p.setBrush(QColor(190, 195, 205));
            p.drawRect(QRectF(11, y, 26, 9));
            p.setPen(Qt::NoPen);
            p.setBrush(shelf == 0 ? Green : Blue);
            p.drawEllipse(QPointF(32, y + 4.5), 2, 2);
            // The light was drawn without an outline; the next shelf needs the pen back.
            p.setPen(QPen(Ink, 1.5));
        }
    });
}

QPixmap Artwork::TimePicture()
{
    return draw(48, 48, [](QPainter& p) {
        // A clock at ten past ten.
        p.setPen(QPen(Ink, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setPen(QPen(Ink, 1));
        for (int hour = 0; hour < 12; ++hour) {
            // Clockwise from twelve, hence sine for x and minus cosine for y, which grows
            // downwards. Hour 3 gives a mark from (40, 24) to (42, 24).
            const qreal angle = hour * M_PI / 6;
            p.drawLine(QPointF(24 + 16 * std::sin(angle), 24 - 16 * std::cos(angle)),
                       QPointF(24 + 18 * std::sin(angle), 24 - 18 * std::cos(angle)));
        }
        p.setPen(QPen(Ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 24), QPointF(16, 17));
        p.setPen(QPen(Red, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 24), QPointF(35, 17));
    });
}
