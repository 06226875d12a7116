#pragma once

#include "support/OpenWindows.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

/** The shown window a dialog under test opens over, what the dialog handed over, and its widgets by name. */
template <typename Dialog, typename Form>
class DialogHost final
{
public:
    /** Read when the dialog finished, for it deletes itself afterwards. */
    struct Outcome {
        int finished = 0;
        int result = -1;
        Form form;
    };

    DialogHost()
    {
        m_parent->resize(640, 480);
        m_parent->show();
    }

    ~DialogHost()
    {
        CloseMessageBoxes();
        m_parent.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    /** Opens the dialog, made over Parent(); readForm takes its form the moment it finishes. */
    Dialog* Open(Dialog* dialog, std::function<Form(Dialog&)> readForm)
    {
        m_dialog = dialog;
        QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, readForm](int result) {
            ++outcome.finished;
            outcome.result = result;
            outcome.form = readForm(*dialog);
        });
        dialog->open();
        return dialog;
    }

    QWidget* Parent() const { return m_parent.get(); }
    /** The dialog, or null once it has deleted itself. */
    Dialog* Shown() const { return m_dialog; }
    QLineEdit* Edit(const char* name) const { return m_dialog->template findChild<QLineEdit*>(QLatin1String(name)); }
    QCheckBox* CheckBox(const char* name) const
    {
        return m_dialog->template findChild<QCheckBox*>(QLatin1String(name));
    }
    QPushButton* Button(const char* name) const
    {
        return m_dialog->template findChild<QPushButton*>(QLatin1String(name));
    }

    Outcome outcome;

private:
    std::unique_ptr<QWidget> m_parent = std::make_unique<QWidget>();
    QPointer<Dialog> m_dialog;
};
