#pragma once

#include <QDialog>

/**
 * "Minimalize as icon or window?": Yes (to the notification area) accepts, No or closing
 * rejects. Window-modal, deletes itself once closed.
 */
class MinimizeDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit MinimizeDialog(QWidget* parent);
    Q_DISABLE_COPY_MOVE(MinimizeDialog)
};
