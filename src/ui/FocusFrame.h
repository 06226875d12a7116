#pragma once

class QColor;
class QPainter;
class QRect;

/**
 * The classic dotted frame around what has the keyboard's focus, as on the classic button face
 * the program draws: every other pixel of a one-pixel line.
 */
namespace FocusFrame {

void Draw(QPainter& painter, const QRect& area, const QColor& colour);

} // namespace FocusFrame
