/*
 * Checks the question asked on minimising: how its explanation is set, and which result each way
 * of leaving it gives. Each row of answers() opens a new dialog over its own window, leaves it by
 * a button or by closing, then expects one finished signal and the dialog's deletion.
 */
#include "ui/MinimizeDialog.h"

#include "gui/GuiTestMain.h"
#include "support/OpenWindows.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

class MinimizeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void explanationInNinePoints();
    void answers_data();
    void answers();
};

void MinimizeDialogTest::explanationInNinePoints()
{
    QWidget window;
    MinimizeDialog* dialog = new MinimizeDialog(&window);
    const QString text = QStringLiteral("If you click \"No\", the application window will be  minimalized to taskbar "
                                        "the standard way. You can  change this behaviour in Settings at any time.");
    QLabel* explanation = nullptr;
    // The label is found by its whole text, double spaces included, so any change to the wording
    // makes this search fail.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == text) {
            explanation = label;
        }
    }
    QVERIFY(explanation);
    QVERIFY(explanation->wordWrap());
    QCOMPARE(explanation->font().pointSize(), 9);
    QCOMPARE(explanation->font().weight(), QFont::Normal);
}

void MinimizeDialogTest::answers_data()
{
    QTest::addColumn<QString>("button"); // empty: the window is closed
    QTest::addColumn<int>("result");

    QTest::newRow("Yes") << "Yes" << static_cast<int>(QDialog::Accepted);
    QTest::newRow("No") << "No" << static_cast<int>(QDialog::Rejected);
    QTest::newRow("closed") << "" << static_cast<int>(QDialog::Rejected);
}

void MinimizeDialogTest::answers()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QWidget window;
    window.show();
    QPointer<MinimizeDialog> dialog = new MinimizeDialog(&window);
    // The counter catches a dialog that finishes twice, and -1 is neither Accepted nor Rejected,
    // so a missing signal cannot pass for an answer.
    int finished = 0;
    int finishedWith = -1;
    connect(dialog, &QDialog::finished, dialog, [&](int code) {
        ++finished;
        finishedWith = code;
    });
    dialog->open();

    // Closing the dialog has to count as "No".
    if (button.isEmpty()) {
        dialog->close();
    } else {
        ButtonWithText(dialog, button)->click();
    }
    QCOMPARE(finished, 1);
    QCOMPARE(finishedWith, result);
    QTRY_VERIFY(dialog.isNull());
}

SVO_GUI_TEST(MinimizeDialogTest)
#include "MinimizeDialogTest.moc"
