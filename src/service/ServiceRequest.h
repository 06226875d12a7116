#pragma once

#include "app/SettingsRecords.h"

#include <QString>

#include <cstdint>

/** The request record of one exchange with the service. */
struct ServiceRequest {
    QString path; // the login request: "/pwd_check.php?u=...&p=..."
    QString baseUrl; // ends in "/svo/"
    QString accessKey;
    QString proxy; // host:port of the internal proxy, or empty
    QString proxyUser; // and its user name and password, apart: either may hold a colon
    QString proxyPassword;
    QString caBundle; // the deployment's extra trusted authorities

    /** The record for an account, through the internal proxy when that is in use. */
    static ServiceRequest ForAccount(const QString& username,
                                     const QString& password,
                                     const InternalProxyInfo& internalProxy,
                                     const QString& baseUrl,
                                     const QString& accessKey,
                                     const QString& caBundle);
};
