#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

/**
 * One running program per user. The first holds a lock file and listens on a local socket
 * beside it; a later start finds the lock taken, asks the first to come forward and ends.
 */
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    static constexpr const char16_t* Name = u"SVO-SingleInstance";

    /**
     * @param folder where the lock and the socket are made: the user's runtime folder by default,
     * and without a usable one a folder of the user's own under the data folder
     */
    explicit SingleInstance(QString folder = {});
    ~SingleInstance() override;

    /**
     * @return true when this process is to go on starting: it is the first, or the first did not
     * answer; false when the first has been asked to come forward
     */
    bool IsFirst();
    QString Folder() const { return m_folder; }

Q_SIGNALS:
    /** A later start asked this one to come forward. */
    void ActivationRequested();

private:
    bool askFirstToComeForward() const;

    const QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
