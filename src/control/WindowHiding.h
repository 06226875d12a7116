#pragma once

/**
 * When the main window and the tray icon hide and come back: the hot key's toggle, the tray
 * menu's Hide and minimising to the tray. Where no tray exists, nothing hides the window in a way
 * that leaves it out of reach.
 */
class WindowHiding final
{
public:
    /** What is to be visible afterwards. */
    struct Visibility {
        bool window;
        bool trayIcon;
        bool operator==(const Visibility&) const = default;
    };
    enum class Minimise { Ask, ToTray, Normally };

    /**
     * CTRL+ALT+H: hides window and icon; pressed again, brings back the icon and, unless the
     * window lives in the tray (hide_to_tray), the window.
     */
    Visibility OnHotKey(bool hideToTray, bool trayAvailable);
    /**
     * The tray menu's Hide: window and icon go; the hot key does not count it as its own. Without
     * a hot key to bring them back, the icon stays.
     */
    static Visibility OnTrayHide(bool hotKeyAvailable) { return { false, !hotKeyAvailable }; }
    /** The window was brought forward some other way: the next hot key hides again. */
    void OnShown() { m_hiddenByHotKey = false; }
    bool HiddenByHotKey() const { return m_hiddenByHotKey; }

    /** What a minimise does, from the settings ask_minimize and hide_to_tray. */
    static Minimise OnMinimise(bool askMinimize, bool hideToTray, bool trayAvailable);

private:
    bool m_hiddenByHotKey = false;
};
