#pragma once

#include <QPixmap>
#include <QPushButton>

/**
 * A flat button drawn by the program: the button face, a raised edge while the mouse is over it,
 * a sunken frame while pressed; its picture at the top left and its text beside it, framed by
 * dots while it has the keyboard's focus. Space and Enter press it.
 */
class HoverButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HoverButton)

public:
    static QColor FaceColor() { return { 212, 208, 200 }; }
    static constexpr int PictureLeft = 2;
    static constexpr int TextGap = 5; // from the picture's right edge
    static constexpr int TextTop = 4;

    HoverButton(const QString& text, const QPixmap& picture, QWidget* parent);

    bool IsHovered() const { return m_hovered; }
    /** Where the text starts: right of the picture, or at the left edge without one. */
    int TextLeft() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_picture;
    bool m_hovered = false;
};
