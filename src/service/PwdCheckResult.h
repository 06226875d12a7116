#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

/** What the service's login answer says. */
struct PwdCheckResult {
    bool valid = false;
    QString version; // the newest client version
    int32_t build = 0; // its build number
};

/** Reads the markers anywhere in the service's login answer, header lines included. */
PwdCheckResult ParsePwdCheckResponse(const QByteArray& answer);
