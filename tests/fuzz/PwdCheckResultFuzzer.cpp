/*
 * Parses each input as an answer to a password check and compares the result with the answer's own
 * text.
 */
#include "service/PwdCheckResult.h"

#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PwdCheckResult result = ParsePwdCheckResponse(answer);
    const QString text = QString::fromUtf8(answer);
    // An empty version passes too, since every string contains the empty one.
    FuzzCheck(text.contains(result.version), "the version is text of the answer");
    FuzzCheck(!result.valid || text.contains(QLatin1String("valid</PasswordValidity>")),
              "a valid login is one the answer calls valid");
    return 0;
}
