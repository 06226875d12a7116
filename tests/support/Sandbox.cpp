/*
 * Attaches to a running sandbox or starts one through the script, then reads its settings from
 * sandbox.env into m_values. Those settings give Admin the URL and CA it needs, and Reset and
 * Count are requests made through Admin. The constructor throws when the script fails or the
 * settings cannot be opened.
 */
#include "support/Sandbox.h"

#include "service/HttpClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

Sandbox& Sandbox::Shared()
{
    static Sandbox sandbox;
    return sandbox;
}

QString Sandbox::Script()
{
    return QStringLiteral(SVO_SOURCE_DIR "/scripts/sandbox");
}

Sandbox::Sandbox()
{
    m_dir = qEnvironmentVariable("SVO_SANDBOX_DIR");
    // m_own is set only for a sandbox started here, and the destructor goes by it, so one named by
    // the environment is left running.
    if (m_dir.isEmpty()) {
        m_own = std::make_unique<QTemporaryDir>();
        m_dir = m_own->path();
        start();
    }
    QFile env(m_dir + QStringLiteral("/sandbox.env"));
    if (!env.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no sandbox.env in " + m_dir.toStdString());
    }
    // NAME='value' with ' written as '\''
    const QRegularExpression line(QStringLiteral("^(\\w+)='(.*)'$"));
    for (const QString& text : QString::fromUtf8(env.readAll()).split(QLatin1Char('\n'))) {
        const auto match = line.match(text);
        if (match.hasMatch()) {
            // The greedy match keeps inner quotes: 'it'\''s' is captured as it'\''s and becomes
            // it's.
            m_values.insert(match.captured(1), match.captured(2).replace(QStringLiteral("'\\''"), QStringLiteral("'")));
        }
    }
}

Sandbox::~Sandbox()
{
    if (m_own) {
        QProcess::execute(Script(), { QStringLiteral("stop"), m_dir });
    }
}

void Sandbox::start()
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(Script(), { QStringLiteral("start"), m_dir });
    if (!script.waitForFinished(120000) || script.exitCode() != 0) {
        throw std::runtime_error("scripts/sandbox start failed");
    }
}

QByteArray Sandbox::Admin(const QString& request) const
{
    HttpClient client(QString(), QString(), QString(), Value(QStringLiteral("SANDBOX_CA")));
    return client.GetBinary(Value(QStringLiteral("SANDBOX_ADMIN_URL")) + request).value_or(QByteArray());
}

void Sandbox::Reset() const
{
    Admin(QStringLiteral("reset"));
}

int Sandbox::Count(const QString& endpoint) const
{
    // A failed request gives an empty body, which parses to an empty object, so the result is -1,
    // as for an endpoint not listed.
    return QJsonDocument::fromJson(Admin(QStringLiteral("stats"))).object().value(endpoint).toInt(-1);
}
