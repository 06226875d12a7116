#pragma once

#include <QString>

#include <system_error>

/** The system's text for an errno value, such as "Connection refused". */
inline QString SystemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}
