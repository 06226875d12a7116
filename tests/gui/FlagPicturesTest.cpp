/*
 * Checks the pictures that FlagPictures gives for country codes and for resource numbers. The
 * flags are compared pixel by pixel with the PNG files installed on the system, and the countries
 * come from ServerList, so a country added there is tested without a change here. Codes without a
 * flag must lead to the unknown flag, whereas numbers without a picture must give a null pixmap.
 */
#include "ui/FlagPictures.h"

#include "gui/GuiTestMain.h"
#include "service/ServerList.h"

#include <QImage>
#include <QTest>

namespace {

// Images in different formats do not compare equal even when they look the same, so both sides are
// brought to one format first.
QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A missing file gives a null image, which equals no real flag, so the comparison fails rather
// than passing unnoticed.
QImage installedFlag(const QString& file)
{
    return comparable(QImage(QStringLiteral("/usr/share/flags/countries/16x11/%1.png").arg(file)));
}

} // namespace

class FlagPicturesTest final : public QObject
{
    Q_OBJECT

private slots:
    void everyCountryHasItsFlag_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("file"); // empty: the unknown flag
        for (const auto& [code, name] : ServerList::Countries()) {
            // These two are in the country list but are expected to show the unknown flag.
            const bool none = code == QLatin1String("IN") || code == QLatin1String("NZ");
            // The file is named after the code in lower case, as "at" for "AT", except that UK has
            // its flag under "gb".
            const QString file = code == QLatin1String("UK") ? QStringLiteral("gb") : code.toLower();
            QTest::newRow(qPrintable(name)) << code << (none ? QString() : file);
        }
        // Codes are matched by case: "AT" has a flag, "at" has none.
        QTest::newRow("lower-case at") << "at" << QString();
        QTest::newRow("lower-case uk") << "uk" << QString();
        QTest::newRow("no code") << "" << QString();
        QTest::newRow("not a country") << "XX" << QString();
    }

    void everyCountryHasItsFlag()
    {
        QFETCH(QString, code);
        QFETCH(QString, file);
        const QPixmap flag = FlagPictures::ForCountry(code);
        QCOMPARE(flag.height(), FlagPictures::FlagHeight);
        QVERIFY(flag.width() <= FlagPictures::FlagWidth); // Switzerland's is square
        // The way by code and the way by resource number must end at the same picture.
        QCOMPARE(comparable(FlagPictures::ForResource(ServerList::FlagResource(code)).toImage()),
                 comparable(flag.toImage()));
        const QImage unknown = comparable(FlagPictures::ForResource(ServerList::UnknownFlag).toImage());
        if (file.isEmpty()) {
            QCOMPARE(ServerList::FlagResource(code), ServerList::UnknownFlag);
            QCOMPARE(comparable(flag.toImage()), unknown);
        } else {
            QCOMPARE(comparable(flag.toImage()), installedFlag(file));
            // Guards against an installed file that happens to equal the unknown flag, which would
            // hide a failed lookup.
            QVERIFY(comparable(flag.toImage()) != unknown);
        }
    }

    void resourceNumbers_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QSize>("size"); // empty: no picture
        QTest::newRow("Nearest Place and Any Country") << 176 << QSize(16, 16);
        QTest::newRow("Last Session") << 177 << QSize(16, 16);
        QTest::newRow("the first flag") << 251 << QSize(16, 11);
        QTest::newRow("the unknown flag") << 292 << QSize(16, 11);
        QTest::newRow("the last flag") << 293 << QSize(16, 11);
        // The neighbours of both ranges, 176 to 177 and 251 to 293, and two gaps inside the second
        // one, 259 and 274.
        for (const int none : { 0, -1, 175, 178, 250, 259, 274, 294 }) {
            QTest::newRow(qPrintable(QStringLiteral("no picture %1").arg(none))) << none << QSize();
        }
    }

    void resourceNumbers()
    {
        QFETCH(int, number);
        QFETCH(QSize, size);
        const QPixmap picture = FlagPictures::ForResource(number);
        // A default QSize is -1 by -1 and so counts as empty; such a row expects a null pixmap.
        QCOMPARE(picture.isNull(), size.isEmpty());
        if (!size.isEmpty()) {
            QCOMPARE(picture.size(), size);
        }
    }

    void theOwnPicturesDiffer()
    {
        const QImage place = comparable(FlagPictures::ForResource(FlagPictures::NearestPlace).toImage());
        const QImage clock = comparable(FlagPictures::ForResource(FlagPictures::LastSession).toImage());
        QVERIFY(place != clock);
        // Drawn on a transparent ground, so that they sit on any entry's background.
        QCOMPARE(qAlpha(place.pixel(0, 0)), 0);
        // Reading the alpha of a corner pixel works because comparable() yields a format with an
        // alpha channel.
        QCOMPARE(qAlpha(clock.pixel(0, 0)), 0);
    }
};

SVO_GUI_TEST(FlagPicturesTest)
#include "FlagPicturesTest.moc"
