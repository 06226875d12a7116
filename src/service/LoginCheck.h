#pragma once

#include "app/SettingsRecords.h"
#include "app/StringTable.h"

#include <QString>

#include <atomic>

/** What the login form holds; the internal proxy's type stands for its check box. */
struct LoginForm {
    QString username;
    QString password;
    InternalProxyInfo proxy;
};

/**
 * The login form's check before it accepts: the fields, then the service itself, so that
 * only credentials the service accepts are stored.
 */
class LoginCheck final
{
public:
    enum class Outcome {
        Accepted,
        EmptyFields,
        AtSign,
        NoAnswer,
        Refused,
    };

    struct Service {
        QString baseUrl;
        QString accessKey;
        QString caBundle;
    };

    /**
     * The checks before any request. Clears the proxy's flag when it has no address and trims
     * the user name and password.
     * @return Accepted when the request may be sent
     */
    static Outcome CheckFields(LoginForm& form);
    /**
     * Sends the login request with the form's values and reads the answer; waits for the network.
     * @param abort when set, the request ends at once as NoAnswer
     */
    static Outcome AskService(const LoginForm& form, const Service& service, const std::atomic<bool>* abort = nullptr);

    /** The message for a refusal, and its caption. */
    static StringId Message(Outcome outcome);
    static StringId Caption(Outcome outcome);
};
