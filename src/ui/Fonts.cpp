#include "ui/Fonts.h"

#include "app/Log.h"

#include <QFontDatabase>

#include <vector>

namespace {

std::vector<int> g_installed;

} // namespace

bool Fonts::Install()
{
    // The typeface lives in this static library, whose resources the linker keeps only when asked for.
    Q_INIT_RESOURCE(fonts);
    for (const char* file : { ":/fonts/Vera.ttf", ":/fonts/VeraBd.ttf" }) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id < 0) {
            LogError(QStringLiteral("CMainFrame::OnCreateClient AddFontMemResourceEx failed"));
            return false;
        }
        g_installed.push_back(id);
    }
    return true;
}

void Fonts::Uninstall()
{
    for (const int id : g_installed) {
        QFontDatabase::removeApplicationFont(id);
    }
    g_installed.clear();
}

QFont Fonts::Make(int pixelHeight, bool bold)
{
    QFont font(QString::fromUtf16(Family));
    font.setStyleHint(QFont::SansSerif);
    // The heights are cells, ascent and descent together: Vera's em is 2048 of its 2384 units.
    font.setPixelSize(qRound(pixelHeight * 2048.0 / 2384.0));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}
