#include "firefox/client/ExtensionPreferencesFile.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

/** The input is the profile's extension-preferences.json: our permission goes in and out again. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    scratch.write(QStringLiteral("profile/extension-preferences.json"), input);
    ExtensionPreferencesFile file(scratch.file(QStringLiteral("profile")));
    const QString id = QStringLiteral("firefox-extension@sarvelo-vezedevu");
    bool created = false;
    QString error;
    if (!file.AllowPrivateBrowsing(id, created, error)) {
        FuzzCheck(scratch.read(QStringLiteral("profile/extension-preferences.json")) == input,
                  "a file it cannot change is left as it was");
        return 0;
    }
    FuzzCheck(file.AllowsPrivateBrowsing(id), "after the permission is given it is there");
    FuzzCheck(file.Forget(id, created, error), "our permission can be taken away again");
    FuzzCheck(!file.AllowsPrivateBrowsing(id), "after Forget it is gone");
    return 0;
}
