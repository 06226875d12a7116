#include "ui/BuiltInPictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function of the global namespace.
static void registerPictures()
{
    Q_INIT_RESOURCE(pictures);
}

void BuiltInPictures::Register()
{
    static const bool registered = [] {
        registerPictures();
        return true;
    }();
    Q_UNUSED(registered);
}
