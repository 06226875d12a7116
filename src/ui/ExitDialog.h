#pragma once

#include <QDialog>

class QCheckBox;

/**
 * "Exit confirmation": OK accepts, Cancel or closing rejects. Window-modal, deletes itself once
 * closed; read AskAgain() when it has finished.
 */
class ExitDialog final : public QDialog
{
    Q_OBJECT

public:
    /** @param askAgain whether "Always ask me before exiting" starts ticked */
    ExitDialog(bool askAgain, QWidget* parent);
    Q_DISABLE_COPY_MOVE(ExitDialog)

    /** Whether to ask again before the next exit. */
    bool AskAgain() const;

private:
    QCheckBox* m_askAgain;
};
