/*
 * Holds at most one base address, so the random pick yields that address, or the text "Error"
 * after an empty one.
 */
#include "service/ServiceBaseUrls.h"

#include <QRandomGenerator>

ServiceBaseUrls::ServiceBaseUrls(const QString& baseUrl)
{
    if (!baseUrl.isEmpty()) {
        m_links.append(baseUrl);
    }
}

QString ServiceBaseUrls::PickRandom() const
{
    if (m_links.isEmpty()) {
        return QStringLiteral("Error");
    }
    return m_links.at(QRandomGenerator::global()->bounded(static_cast<int>(m_links.size())));
}
