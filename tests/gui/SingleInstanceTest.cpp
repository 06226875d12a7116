/*
 * Checks that one start per folder counts as the first, and that a later start on the same folder
 * makes the first emit ActivationRequested. Several SingleInstance objects in one process play the
 * separate starts, each test in fresh temporary folders, so no lock or socket carries over. The
 * last test passes no folder and checks which one the class picks by itself.
 */
#include "ui/SingleInstance.h"

#include "gui/GuiTestMain.h"
#include "support/EnvironmentOverride.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void aLaterStartAsksTheFirstForward();
    void afterTheFirstEndsTheNextStartIsFirst();
    void aLockLeftByADeadProcessIsTakenOver();
    void withoutARuntimeFolderOfItsOwnItNeverUsesASharedOne();
};

void SingleInstanceTest::aLaterStartAsksTheFirstForward()
{
    TempDir folder;
    SingleInstance first(folder.path());
    QVERIFY(first.IsFirst());
    QSignalSpy forward(&first, &SingleInstance::ActivationRequested);

    SingleInstance second(folder.path());
    QVERIFY(!second.IsFirst());
    // The request reaches the first through the event loop, so the count is polled; a plain
    // comparison here could still see 0.
    QTRY_COMPARE(forward.count(), 1);
}

void SingleInstanceTest::afterTheFirstEndsTheNextStartIsFirst()
{
    TempDir folder;
    {
        // The inner scope destroys the first before the next is built; otherwise the next would be
        // a later start and be refused.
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
    // A plain file holds the socket's name. A Unix socket can't bind to a name that exists, so
    // taking over the lock alone would not be enough.
    QVERIFY(folder.write(QString::fromUtf16(SingleInstance::Name), "left behind"));

    SingleInstance restarted(folder.path());
    QVERIFY(restarted.IsFirst());
    QSignalSpy forward(&restarted, &SingleInstance::ActivationRequested);
    SingleInstance second(folder.path());
    QVERIFY2(!second.IsFirst(), "the restarted one listens in the place of the dead one");
    QTRY_COMPARE(forward.count(), 1);
}

void SingleInstanceTest::withoutARuntimeFolderOfItsOwnItNeverUsesASharedOne()
{
    if (geteuid() != 0) {
        QSKIP("a second user needs root to be made");
    }
    const QString stranger = OtherUser();
    QVERIFY(!stranger.isEmpty());
    // No runtime folder, and the one Qt would fall back to in the temporary folder held by another user.
    TempDir shared;
    TempDir data;
    // Qt's fallback is named runtime- plus the user's name; handed to a stranger, it fails Qt's
    // ownership check.
    const QString fallback =
        shared.file(QStringLiteral("runtime-") + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
    QVERIFY(QDir().mkdir(fallback));
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), { stranger, fallback }), 0);
    const EnvironmentOverride noRuntime("XDG_RUNTIME_DIR", QByteArray());
    const EnvironmentOverride temporary("TMPDIR", shared.path().toUtf8());
    const EnvironmentOverride dataHome("XDG_DATA_HOME", data.path().toUtf8());

    SingleInstance instance;
    QCOMPARE(instance.Folder(), data.file(QStringLiteral("sarvelo-vezedevu/runtime")));
    struct stat folder {
    };
    QCOMPARE(stat(QFile::encodeName(instance.Folder()).constData(), &folder), 0);
    // The mask drops the file type and keeps the permission and special bits: a directory's 040700
    // becomes 0700, open to its owner alone.
    QCOMPARE(folder.st_mode & 07777, 0700u);
    QVERIFY(instance.IsFirst());
    QVERIFY(QFileInfo::exists(QDir(instance.Folder()).filePath(QString::fromUtf16(SingleInstance::Name))));
}

SVO_GUI_TEST_GUILESS(SingleInstanceTest)
#include "SingleInstanceTest.moc"
