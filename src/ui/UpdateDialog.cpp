/*
 * Asks whether to download a new version and reports the answer only through the dialog's result,
 * starting no download itself.
 */
#include "ui/UpdateDialog.h"

#include "ui/DialogTemplate.h"

#include <QPushButton>

UpdateDialog::UpdateDialog(QWidget* parent)
    : QDialog(parent)
{
    // The dialog must be created with new, as closing deletes it; the caller should take the
    // result from the finished signal.
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, QStringLiteral("Updated version available"), QSize(221, 69));
    layout.Heading(QStringLiteral("A new version of Sarvelo Vezedevu is available"), QRect(10, 10, 201, 8));
    layout.Label(QStringLiteral("Do you want to download it now?"), QRect(10, 24, 201, 8));
    QPushButton* yes = layout.DefaultButton(QStringLiteral("Yes"), QRect(50, 44, 50, 14));
    QPushButton* no = layout.Button(QStringLiteral("No"), QRect(121, 44, 50, 14));
    layout.Apply();

    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
}
