/*
 * Asks what to do after a connection to the chosen server has failed and keeps the answer for the
 * caller. Each button goes through answer(), while closing the window bypasses it and leaves the
 * initial Exit in place.
 */
#include "ui/TunnelDownDialog.h"

#include "ui/DialogTemplate.h"

#include <QPushButton>

TunnelDownDialog::TunnelDownDialog(QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, QStringLiteral("Connection to the chosen server failed."), QSize(202, 73));
    layout.Heading(QStringLiteral("Connection to the chosen server failed."), QRect(10, 10, 182, 8));
    layout.Label(QStringLiteral("What should I do now?"), QRect(10, 26, 182, 8));
    QPushButton* retry = layout.DefaultButton(QStringLiteral("Retry"), QRect(17, 50, 50, 14));
    QPushButton* updateList = layout.Button(QStringLiteral("Update List"), QRect(76, 50, 50, 14));
    QPushButton* exit = layout.Button(QStringLiteral("Exit"), QRect(135, 50, 50, 14));
    layout.Apply();

    connect(retry, &QPushButton::clicked, this, [this] { answer(IUserInterface::TunnelDownAnswer::Retry); });
    connect(updateList, &QPushButton::clicked, this, [this] { answer(IUserInterface::TunnelDownAnswer::UpdateList); });
    connect(exit, &QPushButton::clicked, this, [this] { answer(IUserInterface::TunnelDownAnswer::Exit); });
}

// The answer is stored before the dialog closes, because accept and reject emit finished, where
// the caller reads it. Exit rejects, so it gives the same result code as closing the window.
void TunnelDownDialog::answer(IUserInterface::TunnelDownAnswer answer)
{
    m_answer = answer;
    if (answer == IUserInterface::TunnelDownAnswer::Exit) {
        reject();
    } else {
        accept();
    }
}
