#pragma once

#include <QString>
#include <QStringList>

/** The service's base addresses, one of which each exchange uses. */
class CSecLinks final
{
public:
    explicit CSecLinks(const QString& baseUrl);

    /** @return one of the base addresses at random, or "Error" when there is none */
    QString GetRandomLink() const;

private:
    QStringList m_links;
};
