#pragma once

#include "IUserInterface.h"

#include <QTextStream>

/** Messages on the console; questions answered the way that keeps the client working. */
class ConsoleUserInterface final : public IUserInterface
{
public:
    explicit ConsoleUserInterface(QTextStream& err);

    void ShowMessage(StringId text, StringId caption) override;
    void ShowError(const QString& text, const QString& caption) override;
    /** Retries: a client without windows keeps reconnecting. */
    void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) override;

private:
    QTextStream& m_err;
};
