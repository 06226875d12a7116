/*
 * Writes time-stamped lines to one file under a mutex and feeds it from two sources: the Log*
 * functions and Qt messages in "svo." categories. Both go through logAt, which looks up the
 * process log, counts the call and then writes. Without a process log the message is dropped. The
 * log must also have been opened, or Write does nothing.
 */
#include "app/Log.h"

#include "app/ControlCharacters.h"

#include <QDateTime>

#include <cstring>

namespace {

// Not owned: whoever installs a log keeps it alive, and its destructor clears this pointer.
std::atomic<Log*> g_processLog { nullptr };

// The levels are bit flags (2, 4, 8, 16, 32), so they need mapping to the counter slots 0 to 4.
size_t counterIndex(LogLevel level)
{
    switch (level) {
    case LogLevel::Info:
        return 0;
    case LogLevel::Success:
        return 1;
    case LogLevel::Warning:
        return 2;
    case LogLevel::Error:
        return 3;
    case LogLevel::Fatal:
        return 4;
    }
    return 0;
}

void logAt(LogLevel level, const QString& text)
{
    if (Log* log = Log::Process()) {
        // Counted before Write applies the mask, so calls that are filtered out also use up the
        // limit.
        log->CountCall(level);
        log->Write(level, text);
    }
}

QtMessageHandler g_qtHandler = nullptr; // Qt's own, for every other message

// The platform layer reports in Qt's logging categories of ours, "svo.*", with the level's prefix
// the log's other lines have.
void fromQt(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category == nullptr || std::strncmp(context.category, "svo.", 4) != 0) {
        // Messages of other categories go on to the handler that was active before SetProcess
        // replaced it.
        g_qtHandler(type, context, message);
        return;
    }
    // The layers below report what the system told them (D-Bus errors, for one): one line each.
    const QString text = EscapeControlCharacters(message);
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        LogInfo(text);
        return;
    case QtWarningMsg:
        LogWarning(text);
        return;
    case QtCriticalMsg:
        LogError(text);
        return;
    case QtFatalMsg:
        LogFatal(text);
        return;
    }
}

} // namespace

Log::Log(QString fileName, bool append, uint32_t levelMask)
    : m_fileName(std::move(fileName))
    , m_append(append)
    , m_levelMask(levelMask)
{
}

Log::~Log()
{
    Close();
    Log* self = this;
    // Clears the pointer only if it still names this log, so a log installed later stays in place.
    // The local copy is needed because a failed exchange overwrites its first argument.
    g_processLog.compare_exchange_strong(self, nullptr);
}

bool Log::Open()
{
    std::lock_guard guard(m_lock);
    if (m_file.isOpen() || m_fileName.isEmpty()) {
        return false;
    }
    m_file.setFileName(m_fileName);
    QIODevice::OpenMode mode = QIODevice::ReadWrite | (m_append ? QIODevice::Append : QIODevice::Truncate);
    return m_file.open(mode);
}

bool Log::Close()
{
    std::lock_guard guard(m_lock);
    if (!m_file.isOpen()) {
        return false;
    }
    m_file.close();
    return true;
}

void Log::Write(LogLevel level, const QString& text)
{
    std::lock_guard guard(m_lock);
    const auto bits = static_cast<uint32_t>(level);
    // Each level is one bit of the mask: the default 0x30 is 16 + 32 and lets only Error and Fatal
    // through.
    if (!m_file.isOpen() || (m_levelMask.load() & bits) != bits) {
        return;
    }
    // Checked before the line is written, so the line that finds the count above 30000 becomes the
    // first one in the emptied file.
    if (totalCalls() > CallLimit) {
        m_file.resize(0);
        m_file.seek(0);
        for (auto& counter : m_callCounters) {
            counter.store(0, std::memory_order_relaxed);
        }
    }
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("'Current time: 'HH:mm  dd/MM/yyyy "));
    line += text;
    // The log has always been a text-mode file: every line ends in CR LF on disk.
    line += QStringLiteral("\r\n");
    m_file.write(line.toUtf8());
    // Flushed line by line, so that a crash of the program does not lose what was logged just
    // before it.
    m_file.flush();
}

void Log::CountCall(LogLevel level)
{
    m_callCounters[counterIndex(level)].fetch_add(1, std::memory_order_relaxed);
}

void Log::SetLevelMask(uint32_t mask)
{
    m_levelMask.store(mask);
}

uint32_t Log::LevelMask() const
{
    return m_levelMask.load();
}

bool Log::IsOpen() const
{
    std::lock_guard guard(m_lock);
    return m_file.isOpen();
}

uint32_t Log::totalCalls() const
{
    uint32_t sum = 0;
    for (const auto& counter : m_callCounters) {
        sum += counter.load(std::memory_order_relaxed);
    }
    return sum;
}

Log* Log::Process()
{
    return g_processLog.load();
}

void Log::SetProcess(Log* log)
{
    static std::once_flag routed;
    // Must run only once: a second installation would return fromQt itself as the previous
    // handler, and forwarding other categories to it would recurse without end.
    std::call_once(routed, [] { g_qtHandler = qInstallMessageHandler(fromQt); });
    g_processLog.store(log);
}

void LogInfo(QString text)
{
    logAt(LogLevel::Info, QStringLiteral("Info: ") + text);
}

void LogSuccess(QString text)
{
    logAt(LogLevel::Success, QStringLiteral("Success: ") + text);
}

void LogWarning(QString text)
{
    logAt(LogLevel::Warning, QStringLiteral("Warning: ") + text);
}

void LogError(QString text)
{
    logAt(LogLevel::Error, QStringLiteral("Error: ") + text);
}

void LogErrorCode(QString text, int code)
{
    // Unlike its neighbours it adds no "Error: " prefix; the code goes after the text, as in "text
    // code: 2".
    logAt(LogLevel::Error, text + QStringLiteral(" code: %1").arg(code));
}

void LogFatal(QString text)
{
    logAt(LogLevel::Fatal, QStringLiteral("Fatal: ") + text);
}
