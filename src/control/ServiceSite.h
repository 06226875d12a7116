#pragma once

#include <QString>

/** Where the service is, from the deployment. */
struct ServiceSite {
    QString baseUrl;
    QString accessKey;
    QString caBundle;
    QString webSite;
    QString helpUrl;
    QString updateUrl;
};
