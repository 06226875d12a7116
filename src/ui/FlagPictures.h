#pragma once

#include <QPixmap>
#include <QString>

/**
 * The pictures the program knows by resource number: the countries' flags (16 x 11; the
 * numbers of ServerList::FlagResource) and the server choice's fixed entries (16 x 16).
 */
class FlagPictures final
{
public:
    static constexpr int NearestPlace = 176; // "Nearest Place" and "Any Country"
    static constexpr int LastSession = 177;
    static constexpr int FlagWidth = 16;
    static constexpr int FlagHeight = 11;

    /** @return the picture, or a null pixmap for a number the program has no picture for */
    static QPixmap ForResource(int number);
    /** A country's flag by its code as the list gives it; the unknown flag for a code without one. */
    static QPixmap ForCountry(const QString& code);
};
