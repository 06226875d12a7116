#pragma once

#include "control/IUserInterface.h"

#include <QDialog>

/**
 * "Connection to the chosen server failed.": Retry, Update List or Exit. Window-modal, deletes
 * itself once closed; read Answer() when it has finished.
 */
class TunnelDownDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TunnelDownDialog(QWidget* parent);
    Q_DISABLE_COPY_MOVE(TunnelDownDialog)

    /** The button pressed; Exit when the window was closed. */
    IUserInterface::TunnelDownAnswer Answer() const { return m_answer; }

private:
    void answer(IUserInterface::TunnelDownAnswer answer);

    IUserInterface::TunnelDownAnswer m_answer = IUserInterface::TunnelDownAnswer::Exit;
};
