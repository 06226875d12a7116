/*
 * The check and the escaping share one character test based on Unicode categories, so text that
 * ContainsControlCharacters passes comes out of EscapeControlCharacters unchanged.
 */
#include "app/ControlCharacters.h"

#include <algorithm>

namespace {

bool isControl(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

} // namespace

bool ContainsControlCharacters(QStringView text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

QString EscapeControlCharacters(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (!isControl(c)) {
            escaped += c;
        } else if (c == u'\n') {
            escaped += QLatin1String("\\n");
        } else if (c == u'\r') {
            escaped += QLatin1String("\\r");
        } else if (c == u'\t') {
            escaped += QLatin1String("\\t");
        } else if (c.unicode() <= 0xFF) {
            // Two zero-padded hex digits suffice here: escape (27) becomes "\x1b" and NUL becomes
            // "\x00".
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            // Only the separators U+2028 and U+2029 get this far, since the Other_Control category
            // ends at U+009F.
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}
