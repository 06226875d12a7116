/*
 * Builds the question put to the user when the window is minimised, with both buttons wired
 * straight to accept and reject, so the answer travels only as the result of the finished signal.
 */
#include "ui/MinimizeDialog.h"

#include "ui/DialogTemplate.h"

#include <QLabel>
#include <QPushButton>

MinimizeDialog::MinimizeDialog(QWidget* parent)
    : QDialog(parent)
{
    // The caller opens the dialog without blocking and frees nothing itself, so the answer has to
    // be taken while finished is handled.
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, QStringLiteral("Minimalize as icon or window?"), QSize(186, 95));
    layout.Heading(QStringLiteral("Minimalize to taskbar notification area as icon?"), QRect(3, 14, 180, 8));
    QLabel* explanation = layout.WrappedLabel(
        QStringLiteral("If you click \"No\", the application window will be  minimalized to taskbar the standard "
                       "way. You can  change this behaviour in Settings at any time."),
        QRect(13, 28, 162, 31));
    // Starting from the label's own font keeps its family; only size and weight change.
    QFont font = explanation->font();
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    explanation->setFont(font);
    QPushButton* yes = layout.DefaultButton(QStringLiteral("Yes"), QRect(35, 68, 50, 14));
    QPushButton* no = layout.Button(QStringLiteral("No"), QRect(101, 68, 50, 14));
    layout.Apply();

    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
}
