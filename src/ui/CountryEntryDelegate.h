#pragma once

#include <QStyledItemDelegate>

/** Draws the country box's entries: a picture, then the text, on rows 20 pixels high. */
class CountryEntryDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountryEntryDelegate)

public:
    static constexpr int EntryHeight = 20;
    static constexpr int PictureLeft = 10;
    static constexpr int TextLeft = 40;

    explicit CountryEntryDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /**
     * One entry, in the open list or in the closed box.
     * @param selected whether to fill with the highlight colour
     * @param highlighted whether the text is the open list's highlighted entry's, drawn in white
     */
    static void PaintEntry(QPainter& painter,
                           const QRect& rect,
                           const QPalette& palette,
                           const QPixmap& picture,
                           const QString& text,
                           bool selected,
                           bool focus,
                           bool highlighted);
};
