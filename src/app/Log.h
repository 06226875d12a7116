#pragma once

#include <QFile>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

enum class LogLevel : uint32_t {
    Info = 2,
    Success = 4,
    Warning = 8,
    Error = 16,
    Fatal = 32,
};

/**
 * The process-wide text log: one line per call, time-stamped, filtered by a level mask,
 * emptied again after a fixed number of calls so that it never grows without bound.
 *
 * Its texts keep the original program's wording, class names included ("CSVODoc::Connect…",
 * "CProxyIe::…"), so that logs read as they always did: those are no classes of this code.
 */
class Log final
{
public:
    static constexpr uint32_t DefaultMask = 0x30;
    static constexpr uint32_t AllLevels = 0xFFFF;
    static constexpr uint32_t CallLimit = 30000;

    Log(QString fileName, bool append, uint32_t levelMask);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    bool Open();
    bool Close();
    void Write(LogLevel level, const QString& text);

    void CountCall(LogLevel level);
    void SetLevelMask(uint32_t mask);
    uint32_t LevelMask() const;
    bool IsOpen() const;

    /** The log that the Log* functions write to; none until the front end installs one. */
    static Log* Process();
    /**
     * Installs the process log. From the first call on, the messages of Qt's logging categories
     * named "svo.*" go to it too, in which the platform layer reports.
     */
    static void SetProcess(Log* log);

private:
    uint32_t totalCalls() const;

    const QString m_fileName;
    const bool m_append;
    mutable std::mutex m_lock;
    QFile m_file;
    std::atomic<uint32_t> m_levelMask;
    // Only steer the size limit; relaxed increments are enough.
    std::array<std::atomic<uint32_t>, 5> m_callCounters {};
};

void LogInfo(QString text);
void LogSuccess(QString text);
void LogWarning(QString text);
void LogError(QString text);
void LogErrorCode(QString text, int code);
void LogFatal(QString text);
