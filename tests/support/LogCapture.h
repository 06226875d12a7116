#pragma once

#include "app/Log.h"

#include "support/TempDir.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

/** The process log, every level, on a file of its own for as long as this lives; lines without time stamps. */
class LogCapture final
{
public:
    LogCapture()
        : m_log(std::make_unique<Log>(m_dir.file(QStringLiteral("log.txt")), false, Log::AllLevels))
    {
        m_log->Open();
        Log::SetProcess(m_log.get());
    }

    ~LogCapture() { Log::SetProcess(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /** Everything written, time stamps and line ends included. */
    QString text() const { return QString::fromUtf8(m_dir.read(QStringLiteral("log.txt"))); }

    std::vector<std::string> lines() const
    {
        static const QRegularExpression stamp(QStringLiteral("^Current time: \\d\\d:\\d\\d  \\d\\d/\\d\\d/\\d{4} "));
        QStringList written = QString::fromUtf8(m_dir.read(QStringLiteral("log.txt"))).split(QStringLiteral("\r\n"));
        written.removeLast(); // after the last line end
        std::vector<std::string> result;
        for (QString& line : written) {
            result.push_back(line.remove(stamp).toStdString());
        }
        return result;
    }

    /** The lines that are one of these, in their order. */
    std::vector<std::string> linesAmong(const std::vector<std::string>& texts) const
    {
        std::vector<std::string> result;
        for (const std::string& line : lines()) {
            if (std::find(texts.begin(), texts.end(), line) != texts.end()) {
                result.push_back(line);
            }
        }
        return result;
    }

private:
    TempDir m_dir;
    std::unique_ptr<Log> m_log;
};
