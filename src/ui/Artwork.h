#pragma once

#include <QPixmap>

/** The program's own pictures, drawn here rather than kept as files. */
class Artwork final
{
public:
    // The tool strip's buttons, 16 x 16.
    static QPixmap SettingsIcon();
    static QPixmap UpdateIcon();
    static QPixmap HelpIcon();
    static QPixmap FirefoxIcon();
    static QPixmap OpenVpnIcon();

    // The connection panel's pictures beside the server's details and the times.
    static QPixmap ServerPicture();
    static QPixmap TimePicture();
};
