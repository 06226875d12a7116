// On a screen with twice the usual dots per inch (QT_SCALE_FACTOR=2), the pictures the program
// draws or ships in two sizes carry twice the pixels, so that they are as sharp as the text.

#include "gui/GuiTestMain.h"
#include "gui/MainWindowHarness.h"
#include "gui/Screenshots.h"
#include "ui/Artwork.h"
#include "ui/ConnectionPanel.h"
#include "ui/FlagPictures.h"
#include "ui/SystemTray.h"
#include "ui/ToolStrip.h"

#include <QPushButton>

class SharpPicturesTest final : public QObject
{
    Q_OBJECT

public:
    /** Before the application exists: the scale applies from its start, as a user's setting does. */
    static void initMain() { qputenv("QT_SCALE_FACTOR", "2"); }

private Q_SLOTS:
    void drawnPicturesHaveTwiceThePixels_data()
    {
        QTest::addColumn<QPixmap>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("tool strip's settings") << Artwork::SettingsIcon() << QSize(16, 16);
        QTest::newRow("tool strip's OpenVPN") << Artwork::OpenVpnIcon() << QSize(16, 16);
        QTest::newRow("panel's server") << Artwork::ServerPicture() << QSize(48, 56);
        QTest::newRow("panel's clock") << Artwork::TimePicture() << QSize(48, 48);
        QTest::newRow("Nearest Place") << FlagPictures::ForResource(FlagPictures::NearestPlace) << QSize(16, 16);
        QTest::newRow("Last Session") << FlagPictures::ForResource(FlagPictures::LastSession) << QSize(16, 16);
    }

    void drawnPicturesHaveTwiceThePixels()
    {
        QFETCH(QPixmap, picture);
        QFETCH(QSize, size);
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        QCOMPARE(picture.deviceIndependentSize().toSize(), size);
        QCOMPARE(picture.size(), size * 2);
    }

    void theTrayPadlocksHaveTwiceThePixels()
    {
        MainWindowHarness w;
        const QPixmap padlock = w.window->Tray().Icon().icon().pixmap(QSize(32, 32), 2.0);
        QCOMPARE(padlock.size(), QSize(64, 64));
        // Drawn at that size, not scaled up from the smaller one: a scaled-up edge has no pixel of
        // partial cover between two of the same.
        QCOMPARE(
            padlock.toImage(),
            QImage(QStringLiteral(":/pictures/tray-disconnected@2x.png")).convertToFormat(padlock.toImage().format()));
    }

    void theWindowAtTwiceTheScale()
    {
        MainWindowHarness w;
        w.showWithList();
        QTest::mouseClick(&w.window->Tools().ConnectButton(), Qt::LeftButton);
        w.tunnel->ComeUp();
        QTRY_VERIFY(w.window->Controller().IsConnected());
        const QPixmap picture = w.window->grab();
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        saveScreenshot(picture, QStringLiteral("main-window-scale-2"));
    }
};

SVO_GUI_TEST(SharpPicturesTest)
#include "SharpPicturesTest.moc"
