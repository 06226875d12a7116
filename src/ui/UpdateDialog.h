#pragma once

#include <QDialog>

/**
 * "A new version of Sarvelo Vezedevu is available": Yes accepts, No or closing rejects.
 * Window-modal, deletes itself once closed.
 */
class UpdateDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateDialog(QWidget* parent);
    Q_DISABLE_COPY_MOVE(UpdateDialog)
};
