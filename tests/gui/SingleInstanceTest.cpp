#include "ui/SingleInstance.h"

#include "gui/GuiTestMain.h"
#include "support/TempDir.h"

#include <QSysInfo>
#include <QSignalSpy>
#include <QTest>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void aLaterStartAsksTheFirstForward();
    void afterTheFirstEndsTheNextStartIsFirst();
    void aLockLeftByADeadProcessIsTakenOver();
};

void SingleInstanceTest::aLaterStartAsksTheFirstForward()
{
    TempDir folder;
    SingleInstance first(folder.path());
    QVERIFY(first.IsFirst());
    QSignalSpy forward(&first, &SingleInstance::ActivationRequested);

    SingleInstance second(folder.path());
    QVERIFY(!second.IsFirst());
    QTRY_COMPARE(forward.count(), 1);
}

void SingleInstanceTest::afterTheFirstEndsTheNextStartIsFirst()
{
    TempDir folder;
    {
        SingleInstance first(folder.path());
        QVERIFY(first.IsFirst());
    }
    SingleInstance next(folder.path());
    QVERIFY(next.IsFirst());
    SingleInstance later(folder.path());
    QVERIFY2(!later.IsFirst(), "the next one answers as the first did");
}

void SingleInstanceTest::aLockLeftByADeadProcessIsTakenOver()
{
    TempDir folder;
    // What a killed program leaves: the lock naming a process that no longer exists, and its socket.
    QVERIFY(folder.write(QString::fromUtf16(SingleInstance::Name) + QStringLiteral(".lock"),
                         "2147483646\nsarvelo\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
    QVERIFY(folder.write(QString::fromUtf16(SingleInstance::Name), "left behind"));

    SingleInstance restarted(folder.path());
    QVERIFY(restarted.IsFirst());
    QSignalSpy forward(&restarted, &SingleInstance::ActivationRequested);
    SingleInstance second(folder.path());
    QVERIFY2(!second.IsFirst(), "the restarted one listens in the place of the dead one");
    QTRY_COMPARE(forward.count(), 1);
}

SVO_GUI_TEST_GUILESS(SingleInstanceTest)
#include "SingleInstanceTest.moc"
