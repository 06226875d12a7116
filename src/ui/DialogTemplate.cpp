/*
 * Builds a dialog's controls at places given in dialog units and turns these into pixels in one
 * go. The factory methods create a control as the dialog's child and note its place; Apply then
 * measures them all, finds one stretch for each direction and sets every geometry. Texts, fonts
 * and word wrap therefore have to be set before Apply, which does not follow later changes. The
 * dialog owns the controls, so the template itself may go once Apply has run.
 */
#include "ui/DialogTemplate.h"

#include "ui/BuiltInPictures.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <algorithm>

namespace {

// Buttons and check boxes would read "&x" as a mnemonic and hide the ampersand.
QString literalText(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The pixels a control needs to show all of its text; 0 where it needs none in that direction.
QSize neededSize(QWidget* control)
{
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A wrapped text needs height for the width it ends up with: Apply measures it then.
        if (label->wordWrap() || label->text().isEmpty()) {
            // An empty QSize is -1 by -1; the negative quotient in Apply loses against the stretch
            // of at least 1, so the label asks for nothing. Pictures come this way too, having no
            // text.
            return {};
        }
        return label->sizeHint();
    }
    if (auto* checkBox = qobject_cast<QCheckBox*>(control)) {
        const int indicator = control->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, control);
        return { checkBox->sizeHint().width(), std::max(checkBox->fontMetrics().height(), indicator) };
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        // Not sizeHint: styles give buttons a minimum width that the text does not need.
        const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
        const int margin = control->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        // Room for the text with margin and frame on both sides; the height counts the frame
        // alone.
        return { text.width() + 2 * (margin + frame), text.height() + 2 * frame };
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // An edit scrolls a long text, so its width never stretches the dialog.
        return { 0, edit->minimumSizeHint().height() };
    }
    return {};
}

} // namespace

DialogTemplate::DialogTemplate(QDialog* dialog, const QString& caption, QSize sizeDu)
    : m_dialog(dialog)
    , m_sizeDu(sizeDu)
{
    m_dialog->setWindowTitle(caption);
    m_dialog->setWindowModality(Qt::WindowModal);
}

QLabel* DialogTemplate::Label(const QString& text, QRect du)
{
    auto* label = new QLabel(text, m_dialog);
    // Otherwise QLabel would guess the format and could read a text with tags as rich text.
    label->setTextFormat(Qt::PlainText);
    Place(label, du);
    return label;
}

QLabel* DialogTemplate::Heading(const QString& text, QRect du)
{
    QLabel* label = Label(text, du);
    QFont font = label->font();
    font.setPointSize(8);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

QLabel* DialogTemplate::WrappedLabel(const QString& text, QRect du)
{
    QLabel* label = Label(text, du);
    // Also decides how Apply measures the label: by its height at the final width, not by its size
    // hint.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QCheckBox* DialogTemplate::CheckBox(const QString& text, QRect du)
{
    auto* checkBox = new QCheckBox(literalText(text), m_dialog);
    Place(checkBox, du);
    return checkBox;
}

QLineEdit* DialogTemplate::Edit(QRect du)
{
    auto* edit = new QLineEdit(m_dialog);
    Place(edit, du);
    return edit;
}

QLineEdit* DialogTemplate::DigitsEdit(QRect du)
{
    QLineEdit* edit = Edit(du);
    // The star admits an empty text as valid. The validator restricts what is typed, not what
    // setText puts in; the edit owns it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QLineEdit* DialogTemplate::PasswordEdit(QRect du)
{
    QLineEdit* edit = Edit(du);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* DialogTemplate::Button(const QString& text, QRect du)
{
    auto* button = new QPushButton(literalText(text), m_dialog);
    // Only the default button answers Enter, whichever button has the focus.
    button->setAutoDefault(false);
    Place(button, du);
    return button;
}

QPushButton* DialogTemplate::DefaultButton(const QString& text, QRect du)
{
    QPushButton* button = Button(text, du);
    button->setDefault(true);
    return button;
}

QLabel* DialogTemplate::Picture(const QString& resource, QRect du)
{
    // Has to come before the pixmap is loaded, which would be null while the resources are not
    // registered.
    BuiltInPictures::Register();
    auto* label = new QLabel(m_dialog);
    label->setPixmap(QPixmap(resource));
    label->setAlignment(Qt::AlignCenter);
    Place(label, du);
    return label;
}

void DialogTemplate::Place(QWidget* control, QRect du)
{
    // Only noted here. Apply divides by the width and height of du, so both have to be above 0.
    m_placements.push_back({ control, du });
}

void DialogTemplate::Apply()
{
    // Starting at 1 means that the dialog can grow but never shrinks below its template.
    double stretchX = 1.0;
    double stretchY = 1.0;
    for (const Placement& placement : m_placements) {
        const QSize needed = neededSize(placement.control);
        // The neediest control decides for all: a button 50 units wide has 75 pixels, so a text
        // that needs 90 stretches the whole dialog to 1.2 across.
        stretchX = std::max(stretchX, needed.width() / (placement.du.width() * PixelsPerUnitX));
        stretchY = std::max(stretchY, needed.height() / (placement.du.height() * PixelsPerUnitY));
    }
    // A second pass, because a wrapped text's height depends on the final stretchX. The width does
    // not depend on stretchY, so raising that here leaves earlier measurements valid.
    for (const Placement& placement : m_placements) {
        auto* label = qobject_cast<QLabel*>(placement.control);
        if (label && label->wordWrap()) {
            const int width = ToPixels(placement.du, stretchX, stretchY).width();
            stretchY = std::max(stretchY, label->heightForWidth(width) / (placement.du.height() * PixelsPerUnitY));
        }
    }
    for (const Placement& placement : m_placements) {
        placement.control->setGeometry(ToPixels(placement.du, stretchX, stretchY));
    }
    m_dialog->setFixedSize(ToPixels(QRect(QPoint(0, 0), m_sizeDu), stretchX, stretchY).size());
}

QRect DialogTemplate::ToPixels(QRect du, double stretchX, double stretchY)
{
    const double x = PixelsPerUnitX * stretchX;
    const double y = PixelsPerUnitY * stretchY;
    // Edges are rounded rather than sizes, so that places that meet in units never overlap in pixels.
    const QPoint topLeft(qRound(du.x() * x), qRound(du.y() * y));
    // For x = 10 and a width of 5 the edges 15 and 22.5 become 15 and 23, so the width is 8; a
    // neighbour at x = 15 starts at 23 as well.
    const QPoint end(qRound((du.x() + du.width()) * x), qRound((du.y() + du.height()) * y));
    return { topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()) };
}
