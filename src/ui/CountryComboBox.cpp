#include "ui/CountryComboBox.h"

#include "ui/CountryEntryDelegate.h"
#include "ui/FlagPictures.h"

#include <QAbstractItemView>
#include <QBitmap>
#include <QFocusEvent>
#include <QSignalBlocker>
#include <QStylePainter>

namespace {

// White is the pictures' transparent colour: a highlighted entry's background shows through it.
QPixmap whiteTransparent(QPixmap picture)
{
    if (!picture.isNull()) {
        picture.setMask(picture.createMaskFromColor(Qt::white, Qt::MaskInColor));
    }
    return picture;
}

} // namespace

CountryComboBox::CountryComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new CountryEntryDelegate(this));
}

void CountryComboBox::Fill(const std::vector<ToolStripLogic::ChoiceEntry>& entries, int selected)
{
    // Filling is no choice of the user's: nothing listening to the box should take it for one.
    const QSignalBlocker blocker(this);
    clear();
    for (const ToolStripLogic::ChoiceEntry& entry : entries) {
        addItem(entry.text, entry.value);
        setItemData(count() - 1, whiteTransparent(FlagPictures::ForResource(entry.bitmap)), Qt::DecorationRole);
    }
    setCurrentIndex(selected >= 0 && selected < count() ? selected : 0);
    update();
}

void CountryComboBox::Clear()
{
    const QSignalBlocker blocker(this);
    clear();
    update();
}

QString CountryComboBox::Value(int index) const
{
    return index >= 0 && index < count() ? itemData(index, Qt::UserRole).toString() : QString();
}

void CountryComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int current = currentIndex();
    if (current < 0) {
        return;
    }
    // The closed box is never the open list's highlighted entry: window colour, black text.
    CountryEntryDelegate::PaintEntry(painter,
                                     field,
                                     palette(),
                                     itemData(current, Qt::DecorationRole).value<QPixmap>(),
                                     itemText(current),
                                     false,
                                     hasFocus(),
                                     false);
}

void CountryComboBox::focusInEvent(QFocusEvent* event)
{
    // The focus coming back from the open list, or with the window, is no new way in.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        m_enteredByKeyboard = true;
        break;
    case Qt::MouseFocusReason:
        m_enteredByKeyboard = false;
        break;
    default:
        break;
    }
    QComboBox::focusInEvent(event);
}
