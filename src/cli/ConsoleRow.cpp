/*
 * Escaping comes before padding, so added characters count towards the width; longer texts are
 * kept whole, not cut.
 */
#include "cli/ConsoleRow.h"

#include "app/ControlCharacters.h"

#include <QStringList>

QString ConsoleRow(const std::vector<std::pair<QString, int>>& columns)
{
    QStringList cells;
    for (const auto& [text, width] : columns) {
        cells << EscapeControlCharacters(text).leftJustified(width);
    }
    return cells.join(QLatin1Char(' '));
}
