/*
 * Fills the request record for an account. User name and password are percent-encoded into the
 * login path, so that "a&b" travels as "a%26b" and does not split the query.
 */
#include "service/ServiceRequest.h"

#include "service/UrlEncodedForm.h"

ServiceRequest ServiceRequest::ForAccount(const QString& username,
                                          const QString& password,
                                          const InternalProxyInfo& internalProxy,
                                          const QString& baseUrl,
                                          const QString& accessKey,
                                          const QString& caBundle)
{
    const UrlEncodedForm encoder;
    ServiceRequest params;
    params.path = QStringLiteral("/pwd_check.php?u=") + encoder.Encode(username) + QStringLiteral("&p=")
                  + encoder.Encode(password);
    params.baseUrl = baseUrl;
    params.accessKey = accessKey;
    // With a type of 0 or below the proxy stays empty, which means none; user and password are
    // copied either way.
    if (internalProxy.proxyType > 0) {
        params.proxy = internalProxy.host + QLatin1Char(':') + internalProxy.port;
    }
    params.proxyUser = internalProxy.user;
    params.proxyPassword = internalProxy.password;
    params.caBundle = caBundle;
    return params;
}
