#include "cli/CliContext.h"

#include "app/AppPaths.h"
#include "app/Version.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString DataDirOption = QStringLiteral("data-dir");
const QString DeploymentOption = QStringLiteral("deployment");

} // namespace

void CliContext::AddOptions(QCommandLineParser& parser)
{
    parser.addOption({ DataDirOption,
                       QStringLiteral("The working folder: settings, log, keys (default: the program folder, or "
                                      "$XDG_DATA_HOME/sarvelo-vezedevu when that is not writable)."),
                       QStringLiteral("DIR") });
    parser.addOption({ DeploymentOption,
                       QStringLiteral("The deployment configuration (default: deployment.ini beside the program)."),
                       QStringLiteral("FILE") });
}

std::unique_ptr<CliContext> CliContext::Create(const QCommandLineParser& parser, QTextStream& err)
{
    std::unique_ptr<CliContext> context(new CliContext);
    context->programFolder = AppPaths::ProgramFolder();
    context->workingFolder = parser.isSet(DataDirOption) ? QDir(parser.value(DataDirOption)).absolutePath()
                                                         : AppPaths::DefaultWorkingFolder(context->programFolder);
    if (!QDir().mkpath(context->workingFolder)) {
        err << "Cannot create the working folder " << context->workingFolder << Qt::endl;
        return nullptr;
    }

    const bool deploymentGiven = parser.isSet(DeploymentOption);
    const QString deploymentFile =
        deploymentGiven ? parser.value(DeploymentOption)
                        : QDir(context->programFolder).filePath(QString::fromUtf16(DeploymentConfig::FileName));
    QString error;
    const auto deployment = DeploymentConfig::Load(deploymentFile, deploymentGiven, &error);
    if (!deployment) {
        err << error << Qt::endl;
        return nullptr;
    }
    context->deployment = *deployment;

    context->log = std::make_unique<Log>(
        QDir(context->workingFolder).filePath(QStringLiteral("SarveloLog.txt")), false, Log::DefaultMask);
    context->log->Open();
    Log::SetProcess(context->log.get());
    LogInfo(QStringLiteral("Command line: ") + QCoreApplication::arguments().join(QLatin1Char(' ')));

    ProgramInfo program { QCoreApplication::applicationFilePath(),
                          QStringLiteral(SVO_FILE_VERSION),
                          QStringLiteral(SVO_PRIVATE_BUILD).toInt() };
    context->settings = std::make_unique<SettingsManager>(
        context->workingFolder, SecretScrambler(context->deployment.scrambleKey), context->registry, program);
    context->settings->Load();
    if (context->settings->logExtended != 0) {
        context->log->SetLevelMask(Log::AllLevels);
    }
    return context;
}

CliContext::~CliContext()
{
    Log::SetProcess(nullptr);
}
