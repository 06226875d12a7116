#pragma once

#include <QFont>
#include <QString>

/** The program's own typeface, built into the program, in the sizes its panes use. */
class Fonts final
{
public:
    static constexpr const char16_t* Family = u"Bitstream Vera Sans";

    /** Adds the typeface to the application. @return false, having logged why, when it could not */
    static bool Install();
    static void Uninstall();

    /** The typeface at a cell height in pixels. */
    static QFont Make(int pixelHeight, bool bold);
};
