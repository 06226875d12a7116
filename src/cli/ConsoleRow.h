#pragma once

#include <QString>

#include <utility>
#include <vector>

/**
 * One line of a table on the terminal: each text left-aligned in at least its width, one blank
 * between columns. Texts from outside are shown with their control characters escaped, so that
 * they cannot move the cursor or start lines of their own.
 */
QString ConsoleRow(const std::vector<std::pair<QString, int>>& columns);
