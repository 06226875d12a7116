#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QWidget>

/** A button's text as the user reads it: "&&" shows one ampersand. */
inline QString ShownText(const QAbstractButton* button)
{
    return QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

/** The button of parent that shows text, or nullptr. */
template <class Button = QAbstractButton>
Button* ButtonWithText(const QWidget* parent, const QString& text)
{
    for (Button* button : parent->findChildren<Button*>()) {
        if (ShownText(button) == text) {
            return button;
        }
    }
    return nullptr;
}

/** The message boxes on screen, among the application's windows. */
inline QList<QMessageBox*> VisibleMessageBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box && box->isVisible()) {
            boxes << box;
        }
    }
    return boxes;
}

/** Closes every message box on screen, as the user's Escape would. */
inline void CloseMessageBoxes()
{
    for (QMessageBox* box : VisibleMessageBoxes()) {
        box->reject();
    }
}
