#include "firefox/client/FirefoxUserPrefs.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"

/** The input is user.js, then after the first NUL byte prefs.js: ours goes in and comes out again. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    const auto [userJs, prefsJs] = TwoFiles(data, size);
    scratch.write(QStringLiteral("profile/user.js"), userJs);
    scratch.write(QStringLiteral("profile/prefs.js"), prefsJs);

    FirefoxUserPrefs prefs(scratch.file(QStringLiteral("profile")));
    QString error;
    const bool ours = prefs.IsApplied();
    if (!prefs.Apply({ { QStringLiteral("xpinstall.signatures.required"), QStringLiteral("false") },
                       { QStringLiteral("extensions.autoDisableScopes"), QStringLiteral("0") } },
                     { scratch.file(QStringLiteral("profile/extensions/x.xpi")) },
                     error)) {
        return 0;
    }
    FuzzCheck(prefs.IsApplied(), "after Apply the block is there");
    FuzzCheck(prefs.Restore(error), "what Apply wrote can be taken away");
    FuzzCheck(!prefs.IsApplied(), "after Restore the block is gone");
    if (!ours) {
        // Its own lines come back; only a line end the block needed after them may stay.
        const QByteArray back = scratch.read(QStringLiteral("profile/user.js"));
        FuzzCheck(back == userJs || back == userJs + '\n' || (userJs.isEmpty() && back.isEmpty()),
                  "user.js without a block of ours is given back as it was");
    }
    return 0;
}
