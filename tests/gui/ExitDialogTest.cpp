/*
 * Opens an ExitDialog with its check box ticked or not, answers it by a button or by closing the
 * window, and checks the result and the state of the box. Each row of answers_data() is one such
 * run of answers(). The answer is read inside the finished signal, because the dialog deletes
 * itself afterwards.
 */
#include "ui/ExitDialog.h"

#include "gui/GuiTestMain.h"
#include "support/OpenWindows.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

class ExitDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
};

void ExitDialogTest::answers_data()
{
    QTest::addColumn<bool>("askAgain");
    QTest::addColumn<bool>("clickBox");
    QTest::addColumn<QString>("button"); // empty: the window is closed
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("askAgainAfter");

    // Plain ints, since a row's values must have exactly the column's type and the enumerators
    // have their own.
    const int accepted = QDialog::Accepted;
    const int rejected = QDialog::Rejected;
    QTest::newRow("ticked, OK") << true << false << "OK" << accepted << true;
    QTest::newRow("unticked, OK") << false << false << "OK" << accepted << false;
    QTest::newRow("ticked, cleared, OK") << true << true << "OK" << accepted << false;
    QTest::newRow("unticked, ticked, OK") << false << true << "OK" << accepted << true;
    QTest::newRow("ticked, Cancel") << true << false << "Cancel" << rejected << true;
    // Closing the window counts as a rejection, like Cancel.
    QTest::newRow("unticked, closed") << false << false << "" << rejected << false;
}

void ExitDialogTest::answers()
{
    QFETCH(bool, askAgain);
    QFETCH(bool, clickBox);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, askAgainAfter);
    QWidget window;
    window.show();
    QPointer<ExitDialog> dialog = new ExitDialog(askAgain, &window);
    int finished = 0;
    int finishedWith = -1;
    // Starts as the opposite of the expected value, so a handler that never ran cannot pass.
    bool askAgainRead = !askAgainAfter;
    // The pointer is captured by value, the counters by reference; they outlive the dialog's
    // answer.
    connect(dialog, &QDialog::finished, dialog, [&, dialog](int code) {
        ++finished;
        finishedWith = code;
        askAgainRead = dialog->AskAgain();
    });
    dialog->open();

    auto* box = dialog->findChild<QCheckBox*>();
    QCOMPARE(box->isChecked(), askAgain);
    if (clickBox) {
        box->click();
    }
    if (button.isEmpty()) {
        dialog->close();
    } else {
        ButtonWithText(dialog, button)->click();
    }
    QCOMPARE(finished, 1);
    QCOMPARE(finishedWith, result);
    QCOMPARE(askAgainRead, askAgainAfter);
    // The deletion waits for the event loop, which this check keeps running until the pointer
    // turns null.
    QTRY_VERIFY(dialog.isNull());
}

SVO_GUI_TEST(ExitDialogTest)
#include "ExitDialogTest.moc"
