#pragma once

#include <cstdint>

class IBrowserProxy;
class IUserInterface;
class SettingsManager;

/** Points the browsers the user chose at the local proxy, and gives back only what it pointed. */
class BrowserPointing final
{
public:
    /** browsers: null when the program leaves the browsers alone */
    BrowserPointing(const SettingsManager& settings, IUserInterface& ui, IBrowserProxy* browsers);

    /** A failure is shown; the connection stays, for browsers set up by hand. */
    void Point(uint16_t localProxyPort);
    void GiveBack();
    bool IsPointed() const { return m_pointed; }

private:
    const SettingsManager& m_settings;
    IUserInterface& m_ui;
    IBrowserProxy* m_browsers;
    bool m_pointed = false;
};
