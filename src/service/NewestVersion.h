#pragma once

#include <QString>

#include <cstdint>

/** The newest client version, as the service tells it with every login answer. */
struct NewestVersion {
    QString version;
    int32_t build = 0;
};
