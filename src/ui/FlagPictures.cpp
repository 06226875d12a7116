#include "ui/FlagPictures.h"

#include "ui/BuiltInPictures.h"

#include "service/ServerList.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmapCache>

#include <map>

namespace {

// The flag files are named by ISO code, which for the United Kingdom is not the list's.
QString flagFile(const QString& code)
{
    return code == QLatin1String("UK") ? QStringLiteral("gb") : code.toLower();
}

// Resource number -> picture path, from the country table, so that the numbers live in one place.
const std::map<int, QString>& picturePaths()
{
    static const std::map<int, QString> paths = [] {
        std::map<int, QString> table {
            { ServerList::UnknownFlag, QStringLiteral(":/flags/unknown.png") },
            { FlagPictures::NearestPlace, QStringLiteral(":/pictures/nearest-place.png") },
            { FlagPictures::LastSession, QStringLiteral(":/pictures/last-session.png") },
        };
        for (const auto& [code, name] : ServerList::Countries()) {
            const int number = ServerList::FlagResource(code);
            if (number != ServerList::UnknownFlag) {
                table.try_emplace(number, QStringLiteral(":/flags/%1.png").arg(flagFile(code)));
            }
        }
        return table;
    }();
    return paths;
}

// The picture drawn for twice the dots per inch, where the screens have more and one exists.
QString sharpest(const QString& path)
{
    QString twice = path;
    twice.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    return qGuiApp && qGuiApp->devicePixelRatio() > 1 && QFile::exists(twice) ? twice : path;
}

} // namespace

QPixmap FlagPictures::ForResource(int number)
{
    const auto it = picturePaths().find(number);
    if (it == picturePaths().end()) {
        return {};
    }
    BuiltInPictures::Register();
    // Rows of the server list draw their flag on every paint: decode each file once.
    const QString path = sharpest(it->second);
    QPixmap picture;
    if (!QPixmapCache::find(path, &picture)) {
        picture.load(path);
        if (path != it->second) {
            picture.setDevicePixelRatio(2);
        }
        QPixmapCache::insert(path, picture);
    }
    return picture;
}

QPixmap FlagPictures::ForCountry(const QString& code)
{
    return ForResource(ServerList::FlagResource(code));
}
