#pragma once

#include <QByteArray>

/** Sets one environment variable for as long as this lives, then puts back what was there (or its absence). */
class EnvironmentOverride final
{
public:
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }

    ~EnvironmentOverride()
    {
        if (m_wasSet) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const char* m_name;
    const bool m_wasSet;
    const QByteArray m_old;
};
