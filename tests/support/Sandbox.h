#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/**
 * The local stand-in for the service and its servers, as the tests meet it: the one CTest
 * started (SVO_SANDBOX_DIR), or one of this test program's own, stopped when it ends.
 */
class Sandbox final
{
public:
    static Sandbox& Shared();
    ~Sandbox();

    QString Dir() const { return m_dir; }
    QString Value(const QString& name) const { return m_values.value(name); }
    QString DeploymentFile() const { return m_dir + QStringLiteral("/deployment.ini"); }

    /** sarvelo-cli's arguments that log in with the sandbox's account. */
    QStringList LoginArguments() const
    {
        return { QStringLiteral("--deployment"),
                 DeploymentFile(),
                 QStringLiteral("login"),
                 QStringLiteral("--user"),
                 Value(QStringLiteral("SANDBOX_USER")),
                 QStringLiteral("--password"),
                 Value(QStringLiteral("SANDBOX_PASSWORD")) };
    }

    /** A request to the sandbox's test hooks, e.g. "fail?what=cert&mode=empty". @return the body */
    QByteArray Admin(const QString& request) const;
    /** Back to a fresh state: no failures, counts zero, no stall. */
    void Reset() const;
    /** How often an endpoint was requested since the last reset. */
    int Count(const QString& endpoint) const;

    static QString Script();

private:
    Sandbox();
    void start();

    std::unique_ptr<QTemporaryDir> m_own;
    QString m_dir;
    QMap<QString, QString> m_values;
};
