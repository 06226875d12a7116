#include "service/PwdCheckResult.h"

#include "app/IntegerText.h"

namespace {

// The text between the first opening and the first closing marker. Without either marker, or
// with the closing marker before the opening one, there is no value.
QString markedValue(const QString& text, QStringView open, QStringView close)
{
    const qsizetype o = text.indexOf(open);
    const qsizetype c = text.indexOf(close);
    if (o < 0 || c < 0) {
        return {};
    }
    const qsizetype start = o + open.size();
    const qsizetype count = c - start;
    if (count < 0) {
        return {};
    }
    return text.mid(start, count);
}

} // namespace

PwdCheckResult ParsePwdCheckResponse(const QByteArray& answer)
{
    const QString text = QString::fromUtf8(answer);
    PwdCheckResult result;
    result.valid = markedValue(text, u"<PasswordValidity>", u"</PasswordValidity>") == QLatin1String("valid");
    result.version = markedValue(text, u"<CurrentPortableVersion>", u"</CurrentPortableVersion>");
    result.build = LeadingInt(markedValue(text, u"<CurrentPortableBuild>", u"</CurrentPortableBuild>"));
    return result;
}
