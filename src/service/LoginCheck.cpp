/*
 * Judges a login form in two stages and turns the outcome into text ids. CheckFields works on the
 * form alone and may change it; AskService then sends the cleaned values and blocks the calling
 * thread until an answer or a failure, so it belongs after an Accepted from CheckFields. Message
 * and Caption map the outcome of either stage.
 */
#include "service/LoginCheck.h"

#include "service/HttpClient.h"
#include "service/PwdCheckResult.h"
#include "service/ServiceBaseUrls.h"
#include "service/ServiceRequest.h"

LoginCheck::Outcome LoginCheck::CheckFields(LoginForm& form)
{
    // Done before the refusals below, so the form keeps the cleared type even when they return;
    // trimming happens on the Accepted path only.
    if (form.proxy.proxyType != 0 && form.proxy.host.isEmpty()) {
        form.proxy.proxyType = 0;
    }
    // Tested before trimming: a name of blanks passes here.
    if (form.username.isEmpty() || form.password.isEmpty()) {
        return Outcome::EmptyFields;
    }
    if (form.username.contains(QLatin1Char('@'))) {
        return Outcome::AtSign;
    }
    form.username = form.username.trimmed();
    form.password = form.password.trimmed();
    return Outcome::Accepted;
}

LoginCheck::Outcome
LoginCheck::AskService(const LoginForm& form, const Service& service, const std::atomic<bool>* abort)
{
    const ServiceRequest request = ServiceRequest::ForAccount(form.username,
                                                              form.password,
                                                              form.proxy,
                                                              ServiceBaseUrls(service.baseUrl).PickRandom(),
                                                              service.accessKey,
                                                              service.caBundle);
    const QByteArray answer =
        HttpClient(request.proxy, request.proxyUser, request.proxyPassword, request.caBundle, abort)
            .GetText((request.baseUrl + request.path).toUtf8());
    // GetText keeps the header lines, so a reply without a body is still not empty here; empty
    // means the request failed or was aborted.
    if (answer.isEmpty()) {
        return Outcome::NoAnswer;
    }
    // A reply without the valid marker, such as an error page, ends as Refused and not as
    // NoAnswer.
    return ParsePwdCheckResponse(answer).valid ? Outcome::Accepted : Outcome::Refused;
}

StringId LoginCheck::Message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::EmptyFields:
        return StringId::EmptyCredentials;
    case Outcome::AtSign:
        return StringId::AtSignInUsername;
    case Outcome::NoAnswer:
        return StringId::ConnectionFailed;
    case Outcome::Accepted:
    case Outcome::Refused:
        break;
    }
    // Accepted has no message of its own and would get the one for Refused.
    return StringId::CredentialsInvalid;
}

StringId LoginCheck::Caption(Outcome outcome)
{
    return outcome == Outcome::Refused ? StringId::CredentialsErrorCaption : StringId::LoginErrorCaption;
}
