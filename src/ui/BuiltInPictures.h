#pragma once

/** The pictures built into this static library (pictures.qrc). */
class BuiltInPictures final
{
public:
    /**
     * Makes them readable under ":/flags" and ":/pictures". A static library's resources are only
     * linked in when something registers them; call before the first use, as often as needed.
     */
    static void Register();
};
