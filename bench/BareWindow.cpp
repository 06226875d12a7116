// The reference for bench/gui: a bare Qt Widgets window of the program's size, which reports
// when it is first painted, as milliseconds since the epoch, and then waits to be ended.
#include "ui/FirstPaintReport.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaintReport reporter;
    app.installEventFilter(&reporter);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(750, 500);
    window.show();
    return QApplication::exec();
}
