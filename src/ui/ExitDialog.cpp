/*
 * Asks whether to exit, with a check box for asking again next time; the buttons end it as
 * accepted or rejected.
 */
#include "ui/ExitDialog.h"

#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QPushButton>

ExitDialog::ExitDialog(bool askAgain, QWidget* parent)
    : QDialog(parent)
{
    // Closing it also deletes it, so it has to be created with new, and AskAgain read no later
    // than in a slot of its finishing signals.
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, QStringLiteral("Exit confirmation"), QSize(207, 68));
    layout.Heading(QStringLiteral("  Are you sure you want to exit Sarvelo?"), QRect(10, 5, 190, 8));
    m_askAgain = layout.CheckBox(QStringLiteral(" Always ask me before exiting Sarvelo."), QRect(25, 25, 170, 10));
    QPushButton* ok = layout.DefaultButton(QStringLiteral("OK"), QRect(33, 41, 50, 15));
    QPushButton* cancel = layout.Button(QStringLiteral("Cancel"), QRect(103, 41, 50, 15));
    layout.Apply();

    m_askAgain->setChecked(askAgain);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool ExitDialog::AskAgain() const
{
    // Reads the box whichever button was pressed.
    return m_askAgain->isChecked();
}
