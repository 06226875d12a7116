#pragma once

#include "app/SettingsRecords.h"

#include <cstdint>

/** What the settings dialog shows and edits: copies of settings, taken back only on OK. */
struct SettingsForm {
    bool autoRun = false;
    bool checkUpdates = true;
    bool setIeProxy = true;
    bool setFfProxy = false;
    bool askOnExit = true;
    bool hideToTray = false;
    bool logExtended = false;
    bool useLocalProxy = false;
    bool setDialupProxy = true;
    bool useAlternativeSshPort = false;
    int32_t localPort = 8080;
    InternalProxyInfo proxy; // proxyType above 0: the internal proxy is on

    bool operator==(const SettingsForm&) const = default;
};
