#pragma once

#include "IDocumentViews.h"

#include <QTextStream>

/** The document on a console: a line whenever the title changes. */
class ConsoleViews final : public IDocumentViews
{
public:
    explicit ConsoleViews(QTextStream& out);

    void SetTitle(const QString& title) override;
    void UpdateAllViews(UpdateHint hint) override;
    void ShowConnectionState(int state, const QString& remoteIp) override;

private:
    QTextStream& m_out;
    QString m_title;
};
