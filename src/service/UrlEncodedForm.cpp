#include "service/UrlEncodedForm.h"

UrlEncodedForm::UrlEncodedForm()
    : m_encoded(QStringLiteral("%=\"<>\\^[]`+$,@:;/!#?&'"))
{
    for (char16_t code = 1; code <= 32; ++code) {
        m_encoded += QChar(code);
    }
    // The opening brace, 123, stays as it is.
    for (char16_t code = 124; code <= 255; ++code) {
        m_encoded += QChar(code);
    }
}

QString UrlEncodedForm::Encode(const QString& text) const
{
    // One pass gives what replacing each character of the set in turn gives, since the
    // percent sign comes first and no replacement contains a character of the set but "%".
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar c : text) {
        if (m_encoded.contains(c)) {
            result += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            result += c;
        }
    }
    return result;
}
