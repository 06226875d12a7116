#include "ui/MainWindow.h"

#include "app/Version.h"
#include "frontend/ClientParts.h"
#include "frontend/ProgramContext.h"
#include "service/KeyFolder.h"
#include "ui/ConnectionPanel.h"
#include "ui/ExitDialog.h"
#include "ui/ServerListView.h"
#include "ui/StatusBar.h"
#include "ui/ToolStrip.h"

#include <QCloseEvent>
#include <QScreen>

MainWindow::MainWindow(ProgramContext& context)
    : MainWindow(
        { *context.settings,
          context.clock,
          context.urlOpener,
          KeyFolder::Path(context.workingFolder),
          ClientParts::SiteOf(context) },
        [&context](IUserInterface& ui) {
            return ClientParts::Make(
                context, [&ui](const QString& text, const QString& caption) { ui.ShowError(text, caption, {}); }, true);
        })
{
}

MainWindow::MainWindow(Environment environment, const PartsMaker& makeParts)
    : m_ui(this, { environment.site.baseUrl, environment.site.accessKey, environment.site.caBundle })
    , m_windowLogic(*this, m_timers, m_ui)
{
    m_controller = std::make_unique<ConnectionController>(environment.settings,
                                                          m_windowLogic,
                                                          m_ui,
                                                          environment.clock,
                                                          environment.urlOpener,
                                                          environment.keyFolder,
                                                          environment.site,
                                                          makeParts(m_ui));
    m_windowLogic.Attach(*m_controller);

    m_toolStrip = new ToolStrip(*m_controller, m_windowLogic.ToolStrip(), this);
    m_list = new ServerListView(*m_controller, this);
    m_panel = new ConnectionPanel(*m_controller, m_windowLogic.ToolStrip(), this);
    m_status = new StatusBar(this);
    m_status->SetText(
        LoadString(StringId::ProgramVersion)
        + QStringLiteral(" %1 build %2").arg(QStringLiteral(SVO_FILE_VERSION), QStringLiteral(SVO_PRIVATE_BUILD)));

    setWindowTitle(LoadString(StringId::ProgramName));
    // The width is fixed, the height may vary, both in the screen's scale.
    const qreal scale = logicalDpiX() / 96.0;
    setMinimumSize(qRound(ClientWidth * scale), qRound(MinimumHeight * scale));
    setMaximumSize(qRound(ClientWidth * scale), qRound(MaximumHeight * scale));
    resize(ClientWidth, ClientHeight);
}

MainWindow::~MainWindow()
{
    // The controller's workers post to this window: they end before it does.
    m_controller.reset();
}

void MainWindow::SetTitle(const QString& title)
{
    setWindowTitle(title);
}

void MainWindow::UpdateAllViews(UpdateHint hint)
{
    m_list->OnUpdate(hint);
    m_toolStrip->OnUpdate(hint);
    m_panel->OnUpdate(hint);
}

void MainWindow::ShowConnectionState(int state, const QString& remoteIp)
{
    Q_EMIT ConnectionStateChanged(state, remoteIp);
}

void MainWindow::ComeForward()
{
    if (isMaximized()) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // The first show starts the first exchange with the service.
        m_toolStrip->Initialize();
        m_windowLogic.Start();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void MainWindow::layOut()
{
    const int w = width();
    const int h = height();
    const int middle = h - ToolStrip::Height - StatusBar::Height;
    m_toolStrip->setGeometry(0, 0, w, ToolStrip::Height);
    m_panel->setGeometry(w - ConnectionPanel::Width, ToolStrip::Height, ConnectionPanel::Width, middle);
    m_list->setGeometry(0, ToolStrip::Height, w - ConnectionPanel::Width, middle);
    m_list->SetWindowWidth(w);
    m_status->setGeometry(0, h - StatusBar::Height, w, StatusBar::Height);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeConfirmed) {
        event->accept();
        return;
    }
    // Before any question, and quickly: a connect attempt is given up, not waited for.
    m_controller->StopWorkers();
    if (m_controller->Settings().askOnExit == 0) {
        leaveConnection();
        event->accept();
        return;
    }
    event->ignore();
    auto* question = new ExitDialog(true, this);
    connect(question, &QDialog::finished, this, [this, question](int result) {
        if (result != QDialog::Accepted) {
            return;
        }
        m_controller->Settings().askOnExit = question->AskAgain() ? 1 : 0;
        leaveConnection();
        m_closeConfirmed = true;
        close();
    });
    question->open();
}

void MainWindow::leaveConnection()
{
    // The browsers get their own settings back before the program ends.
    if (m_controller->IsConnected()) {
        m_controller->Disconnect(false);
    }
}
