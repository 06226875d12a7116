/*
 * Sends trimmed notes to a category whose default threshold, QtInfoMsg, drops debug messages.
 */
#include "app/DebugTrace.h"

Q_LOGGING_CATEGORY(lcTrace, "svo.trace", QtInfoMsg)

void DebugTrace(const QString& text)
{
    qCDebug(lcTrace).noquote() << text.trimmed();
}
