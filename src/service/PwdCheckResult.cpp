#include "service/PwdCheckResult.h"

#include "app/IntegerText.h"

namespace {

// The text between the first opening and the first closing marker, clamped to the answer:
// a closing marker before the opening one gives the empty text.
QString markedValue(const QString& text, QStringView open, QStringView close)
{
    const qsizetype o = text.indexOf(open);
    const qsizetype c = text.indexOf(close);
    const qsizetype start = std::max<qsizetype>(o + open.size(), 0);
    const qsizetype count = c - o - open.size();
    if (count < 0 || start >= text.size()) {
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
