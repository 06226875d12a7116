#include "app/HostKeyFiles.h"

#include "app/DebugTrace.h"
#include "app/SystemErrorText.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Batch {
    QString folder;
    std::map<QString, QString> keys;
};

// Not QDir::filePath: it takes a name that starts with ':', such as "::1", for a resource path.
QString filePath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

/**
 * Written aside and renamed into place, so that a reader never sees half a key. Without a sync
 * to disk: each would cost milliseconds, and a key lost in a crash comes again with the next list.
 */
void writeKey(const QString& folder, const QString& name, const QByteArray& key)
{
    const QString path = filePath(folder, name);
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.size() == key.size() && current.readAll() == key) {
        return;
    }
    // No host name holds '#': the file aside is never another server's.
    QFile aside(path + QStringLiteral("#new"));
    if (!aside.open(QIODevice::WriteOnly | QIODevice::Truncate) || aside.write(key) != key.size() || !aside.flush()) {
        DebugTrace(QStringLiteral("Error when creating ssh keys, %1").arg(aside.errorString().left(50)));
        aside.remove();
        return;
    }
    aside.close();
    if (std::rename(QFile::encodeName(aside.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        DebugTrace(QStringLiteral("Error when creating ssh keys, %1").arg(SystemErrorText(errno)));
        aside.remove();
    }
}

class Writer final
{
public:
    static Writer& Instance()
    {
        static Writer writer;
        return writer;
    }

    void Store(Batch batch)
    {
        std::lock_guard guard(m_lock);
        // A batch not yet begun for the same folder is replaced: only the newest list counts.
        std::erase_if(m_pending, [&](const Batch& waiting) { return waiting.folder == batch.folder; });
        m_pending.push_back(std::move(batch));
        if (!m_thread.joinable()) {
            m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        }
        m_changed.notify_all();
    }

    void Flush()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_pending.empty() && !m_writing; });
    }

    ~Writer()
    {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            {
                std::lock_guard guard(m_lock);
                m_changed.notify_all();
            }
            m_thread.join();
        }
    }

private:
    Writer() = default;

    // At the program's end what was stored is still written: a server whose key is missing
    // would be refused until the next list.
    void run(const std::stop_token& stop)
    {
        std::unique_lock guard(m_lock);
        while (true) {
            m_changed.wait(guard, [&] { return !m_pending.empty() || stop.stop_requested(); });
            if (m_pending.empty()) {
                break;
            }
            const Batch batch = std::move(m_pending.front());
            m_pending.pop_front();
            m_writing = true;
            guard.unlock();
            for (const auto& [name, key] : batch.keys) {
                writeKey(batch.folder, name, key.toUtf8());
            }
            guard.lock();
            m_writing = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Batch> m_pending;
    bool m_writing = false;
    // Last: it ends before what it uses.
    std::jthread m_thread;
};

} // namespace

void HostKeyFiles::Store(const QString& folder, std::map<QString, QString> keys)
{
    QDir().mkpath(folder);
    Writer::Instance().Store({ folder, std::move(keys) });
}

std::optional<QByteArray> HostKeyFiles::Read(const QString& folder, const QString& host, qint64 limit)
{
    Flush();
    QFile file(filePath(folder, host));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.read(limit);
}

void HostKeyFiles::Flush()
{
    Writer::Instance().Flush();
}
