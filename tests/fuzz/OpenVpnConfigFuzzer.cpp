/*
 * Feeds each input to VetText as a configuration and checks whichever outcome it gets. A refusal
 * must carry no text. An accepted text must end with the script rule, hold no content from outside
 * the folder, and come out unchanged when it is vetted a second time.
 */
#include "openvpn/OpenVpnConfigVetter.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

namespace {

const QByteArray OutsideContent = "not for the server\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once, on the first input, and reused by each later one. outside.pem lies one level
    // above the folder handed to VetText, within reach of a path such as ../outside.pem.
    static const FuzzScratch scratch = [] {
        FuzzScratch folder;
        folder.write(QStringLiteral("config/ca.pem"), "-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----\n");
        folder.write(QStringLiteral("config/keys/ta.key"), "static key\n");
        folder.write(QStringLiteral("outside.pem"), OutsideContent);
        return folder;
    }();
    const QString folder = scratch.file(QStringLiteral("config"));
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const OpenVpnConfigVetter::Result result = OpenVpnConfigVetter::VetText(text, folder);

    if (!result.refusal.isEmpty()) {
        FuzzCheck(result.text.isEmpty(), "a refused configuration hands nothing over");
        return 0;
    }
    FuzzCheck(result.text.endsWith("script-security 1\n"), "a vetted configuration ends by forbidding scripts");
    // An input may spell out this content itself, so finding it in the result counts only when the
    // input lacks it.
    FuzzCheck(!result.text.contains(OutsideContent) || text.contains(OutsideContent),
              "no file from outside the folder is put inline");
    // What it wrote is its own fixed point: vetted again, it is the same text, and only the
    // final script security is left out (and put back).
    const OpenVpnConfigVetter::Result again = OpenVpnConfigVetter::VetText(result.text, folder);
    FuzzCheck(again.refusal.isEmpty(), "the vetted text is vetted again without refusal");
    FuzzCheck(again.text == result.text, "the vetted text is a fixed point");
    FuzzCheck(again.leftOut == QStringList { QStringLiteral("script-security") },
              "the vetted text holds no directive that would be left out but its last line");
    return 0;
}
