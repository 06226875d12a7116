#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcTrace)

/**
 * A note for whoever debugs the program, not for the log file. Shown with
 * QT_LOGGING_RULES="svo.trace.debug=true".
 */
void DebugTrace(const QString& text);
