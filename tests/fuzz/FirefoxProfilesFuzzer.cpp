#include "firefox/client/FirefoxProfileLocator.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"

#include <QDir>

/** The input is profiles.ini, then after the first NUL byte installs.ini. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    const auto [profilesIni, installsIni] = TwoFiles(data, size);
    const QString folder = scratch.file(QStringLiteral("home/.mozilla/firefox"));
    scratch.write(QStringLiteral("home/.mozilla/firefox/profiles.ini"), profilesIni);
    scratch.write(QStringLiteral("home/.mozilla/firefox/installs.ini"), installsIni);
    QDir().mkpath(folder + QStringLiteral("/abc.default-release"));

    const QString marked = FirefoxProfileLocator::ProfileMarkedDefault(profilesIni, folder);
    const QString used = FirefoxProfileLocator({ scratch.file(QStringLiteral("home")), QString() }).DefaultProfile();
    FuzzCheck(used.isEmpty() || used == marked || QDir(used).exists(),
              "the profile in use is one that exists, the marked one, or none");
    return 0;
}
