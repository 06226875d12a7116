#pragma once

#include <QDialog>

/**
 * "Can't download updated list of proxy servers.": Retry accepts, Exit or closing rejects.
 * Window-modal, deletes itself once closed.
 */
class ListErrorDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ListErrorDialog(QWidget* parent);
    Q_DISABLE_COPY_MOVE(ListErrorDialog)
};
