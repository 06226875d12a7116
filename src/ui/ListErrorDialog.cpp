/*
 * Lays out the message and two buttons, then ties Retry to accept and Exit to reject, so that the
 * dialog's result alone carries the answer that GuiUserInterface::AskListError passes on as retry
 * or not.
 */
#include "ui/ListErrorDialog.h"

#include "app/StringTable.h"
#include "ui/DialogTemplate.h"

#include <QPushButton>

ListErrorDialog::ListErrorDialog(QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, QStringLiteral("Error"), QSize(213, 49));
    layout.Heading(Texts::ListDownloadFailed, QRect(24, 10, 180, 8));
    QPushButton* retry = layout.DefaultButton(QStringLiteral("Retry"), QRect(46, 28, 50, 14));
    QPushButton* exit = layout.Button(QStringLiteral("Exit"), QRect(117, 28, 50, 14));
    layout.Apply();

    connect(retry, &QPushButton::clicked, this, &QDialog::accept);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}
