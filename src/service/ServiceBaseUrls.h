#pragma once

#include <QString>
#include <QStringList>

/** The service's base addresses, one of which each exchange uses. */
class ServiceBaseUrls final
{
public:
    explicit ServiceBaseUrls(const QString& baseUrl);

    /** @return one of the base addresses at random, or "Error" when there is none */
    QString PickRandom() const;

private:
    QStringList m_links;
};
