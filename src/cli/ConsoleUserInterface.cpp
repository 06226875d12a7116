#include "ConsoleUserInterface.h"

ConsoleUserInterface::ConsoleUserInterface(QTextStream& err)
    : m_err(err)
{
}

void ConsoleUserInterface::ShowMessage(StringId text, StringId caption)
{
    ShowError(LoadString(text), LoadString(caption));
}

void ConsoleUserInterface::ShowError(const QString& text, const QString& caption)
{
    m_err << caption << ": " << text.trimmed() << Qt::endl;
}

void ConsoleUserInterface::AskTunnelDown(std::function<void(TunnelDownAnswer)> answered)
{
    m_err << "Connection to the chosen server failed. Retrying." << Qt::endl;
    answered(TunnelDownAnswer::Retry);
}
