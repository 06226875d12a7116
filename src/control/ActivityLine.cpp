/*
 * Keeps one text per activity and shows the first non-empty one in enum order; lower-ranked texts
 * wait behind it.
 */
#include "control/ActivityLine.h"

bool ActivityLine::Set(Activity activity, const QString& text)
{
    const QString before = Text();
    m_texts[static_cast<size_t>(activity)] = text;
    return Text() != before;
}

QString ActivityLine::Text() const
{
    for (const QString& text : m_texts) {
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}
