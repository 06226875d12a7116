#pragma once

#include <QString>
#include <QStringView>

/**
 * Whether text holds a character that breaks or steers a line where it is written: the control
 * characters (line feed, carriage return, NUL, escape and the rest) and the Unicode line and
 * paragraph separators.
 */
bool ContainsControlCharacters(QStringView text);

/**
 * Text from outside, made safe to put into a log line or onto a terminal: every such character
 * is shown as an escape ("\n", "\r", "\t", "\x1b", "\u2028").
 */
QString EscapeControlCharacters(QStringView text);
