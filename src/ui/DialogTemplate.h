#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

/**
 * Lays a dialog out like its resource template: every control at a fixed place in dialog units
 * (DU) of the template's 8-point font, 1.5 pixels across and 1.625 pixels down. Where the
 * application's font needs more room for a text than that gives, the whole dialog is stretched
 * evenly, so that no text is clipped and the controls keep their arrangement.
 */
class DialogTemplate final
{
public:
    static constexpr double PixelsPerUnitX = 1.5;
    static constexpr double PixelsPerUnitY = 1.625;

    /** Makes dialog window-modal, with its caption; sizeDu is its inside. */
    DialogTemplate(QDialog* dialog, const QString& caption, QSize sizeDu);

    QLabel* Label(const QString& text, QRect du);
    /** The dialog's first text: the default font in bold at 8 points. */
    QLabel* Heading(const QString& text, QRect du);
    /** A text that breaks into lines within its place. */
    QLabel* WrappedLabel(const QString& text, QRect du);
    /** text is shown as given: an ampersand is no mnemonic. */
    QCheckBox* CheckBox(const QString& text, QRect du);
    QLineEdit* Edit(QRect du);
    /** An edit that takes the decimal digits 0-9 only. */
    QLineEdit* DigitsEdit(QRect du);
    QLineEdit* PasswordEdit(QRect du);
    /** text is shown as given: an ampersand is no mnemonic. */
    QPushButton* Button(const QString& text, QRect du);
    /** The button that Enter presses. */
    QPushButton* DefaultButton(const QString& text, QRect du);
    /** A picture of the program's resources, centred in its place. */
    QLabel* Picture(const QString& resource, QRect du);
    void Place(QWidget* control, QRect du);

    /** Gives every control its geometry and the dialog its fixed size; call once all are placed. */
    void Apply();

    /** The pixels of a place at the given stretch. */
    static QRect ToPixels(QRect du, double stretchX = 1.0, double stretchY = 1.0);

private:
    struct Placement {
        QWidget* control;
        QRect du;
    };

    QDialog* const m_dialog;
    const QSize m_sizeDu;
    std::vector<Placement> m_placements;
};
