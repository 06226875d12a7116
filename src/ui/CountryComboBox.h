#pragma once

#include "control/ToolStripLogic.h"

#include <QComboBox>

#include <vector>

/** The server choice: entries with a picture and a text, each with a value the program reads. */
class CountryComboBox final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountryComboBox)

public:
    explicit CountryComboBox(QWidget* parent);

    /** Replaces the entries and selects `selected`, or the first entry when there is no such one. */
    void Fill(const std::vector<ToolStripLogic::ChoiceEntry>& entries, int selected);
    void Clear();
    /** @return the entry's value, or an empty text when there is no such entry */
    QString Value(int index) const;
    /** The box was last entered with the keyboard (Tab, a shortcut) rather than the mouse. */
    bool EnteredByKeyboard() const { return m_enteredByKeyboard; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool m_enteredByKeyboard = false;
};
