#include "app/AppPaths.h"
#include "app/Log.h"
#include "app/StartupOptions.h"
#include "app/Version.h"
#include "frontend/ProgramContext.h"
#include "platform/linux/LogindSleepWatcher.h"
#include "platform/linux/TerminationSignals.h"
#include "ui/BuiltInPictures.h"
#include "ui/FirstPaintReport.h"
#include "ui/Fonts.h"
#include "ui/HeartbeatReport.h"
#include "ui/MainWindow.h"
#include "ui/ServerListModel.h"
#include "ui/ServerListView.h"
#include "ui/SingleInstance.h"
#include "ui/SystemTray.h"
#include "ui/WorkReport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>

#include <memory>

namespace {

// The options the context reads; the rest are the program's own parameters ("-AutoStart", "-Updated <pid>").
void splitArguments(const QStringList& arguments, QStringList& options, QStringList& parameters)
{
    options << arguments.value(0);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool takesValue = argument == QLatin1String("--data-dir") || argument == QLatin1String("--deployment");
        if (takesValue && i + 1 < arguments.size()) {
            options << argument << arguments[++i];
        } else if (argument.startsWith(QLatin1String("--data-dir="))
                   || argument.startsWith(QLatin1String("--deployment="))) {
            options << argument;
        } else {
            parameters << argument;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window may live in the tray with no window shown: the program ends when the window says so.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("sarvelo"));
    QApplication::setApplicationVersion(QStringLiteral(SVO_FILE_VERSION));
    // Matches the window to the desktop's menu entry (sarvelo.desktop), and shows the same icon.
    QApplication::setDesktopFileName(QStringLiteral("sarvelo"));
    BuiltInPictures::Register();
    QIcon programIcon(QStringLiteral(":/pictures/program-32.png"));
    programIcon.addFile(QStringLiteral(":/pictures/program-64.png"));
    QApplication::setWindowIcon(programIcon);
    FirstPaintReport firstPaint;
    if (qEnvironmentVariableIsSet("SVO_REPORT_FIRST_PAINT")) {
        app.installEventFilter(&firstPaint);
    }
    std::unique_ptr<HeartbeatReport> heartbeat;
    if (qEnvironmentVariableIsSet("SVO_REPORT_HEARTBEAT")) {
        heartbeat = std::make_unique<HeartbeatReport>();
    }

    // A second start only brings the first forward: it writes no log and ends at once.
    SingleInstance instance;
    if (!instance.IsFirst()) {
        return 0;
    }

    QStringList options;
    QStringList parameters;
    splitArguments(QApplication::arguments(), options, parameters);
    QCommandLineParser parser;
    ProgramContext::AddOptions(parser);
    parser.parse(options);
    ProgramContext context;
    QString error;
    if (!context.Open(parser, &error)) {
        QMessageBox::critical(nullptr, QStringLiteral("Sarvelo Vezedevu"), error);
        return 1;
    }
    StartupOptions startup(context.processes, context.workingFolder);
    startup.ParseCommandLine(parameters);
    // Started by the autorun entry: the program's own folder is the working folder.
    if (startup.AutoStart() && !context.workingFolderGiven
        && !AppPaths::SavePathFromRegistry(context.registry, context.workingFolder)) {
        LogFatal(QStringLiteral("Path from registry failed"));
    }
    context.LoadSettings();
    if (!Fonts::Install()) {
        return 1;
    }

    int exitCode = 0;
    {
        MainWindow window(context);
        QObject::connect(&instance, &SingleInstance::ActivationRequested, &window, &MainWindow::ComeForward);
        QObject::connect(&window, &MainWindow::Finished, &app, &QApplication::quit, Qt::QueuedConnection);
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::Received, &window, &MainWindow::EndWithoutAsking);
        // Declared after the window, so that it stops calling the window's logic before that goes.
        LogindSleepWatcher sleepWatcher;
        window.WindowLogic().WatchSleep(sleepWatcher);
        // Declared after the window, whose rows it listens to.
        std::unique_ptr<WorkReport> work;
        if (qEnvironmentVariableIsSet("SVO_REPORT_WORK")) {
            work = std::make_unique<WorkReport>(window.Controller().Servers(), window.List().Model());
        }
        if (startup.AutoStart() && context.settings->hideToTray && SystemTray::Available()) {
            window.StartHidden();
        } else {
            window.show();
        }
        exitCode = QApplication::exec();
    }
    Fonts::Uninstall();
    // The settings are written once, at the end.
    context.settings->Save();
    return exitCode;
}
