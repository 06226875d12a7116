#include "ui/MainWindow.h"

#include "app/KeyFolder.h"
#include "app/Log.h"
#include "app/Version.h"
#include "frontend/ClientParts.h"
#include "frontend/ProgramContext.h"
#include "ui/AccessibleRoles.h"
#include "ui/ConnectionPanel.h"
#include "ui/ExitDialog.h"
#include "ui/GlobalHotKey.h"
#include "ui/MinimizeDialog.h"
#include "ui/ServerListView.h"
#include "ui/StatusBar.h"
#include "ui/SystemTray.h"
#include "ui/ToolStrip.h"

#include <QCloseEvent>
#include <QScreen>
#include <QTimer>

MainWindow::MainWindow(ProgramContext& context)
    : MainWindow(
        { *context.settings,
          context.clock,
          context.urlOpener,
          KeyFolder::Path(context.workingFolder),
          ClientParts::SiteOf(context) },
        [&context](IUserInterface& ui) {
            return ClientParts::Make(
                context, [&ui](const QString& text, const QString& caption) { ui.ShowText(text, caption, {}); }, true);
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
    ShowActivity({});

    setWindowTitle(LoadString(StringId::ProgramName));
    // A window to screen readers, which announce its title as it comes forward, not a plain container.
    AccessibleRoles::Assign(QString::fromLatin1(staticMetaObject.className()), QAccessible::Window);
    // The width is fixed, the height may vary, both in the screen's scale.
    const qreal scale = logicalDpiX() / 96.0;
    setMinimumSize(qRound(ClientWidth * scale), qRound(MinimumHeight * scale));
    setMaximumSize(qRound(ClientWidth * scale), qRound(MaximumHeight * scale));
    resize(ClientWidth, ClientHeight);

    m_tray = new SystemTray(*m_controller, m_windowLogic.ToolStrip(), this);
    connect(m_tray, &SystemTray::ShowWindowRequested, this, &MainWindow::ComeForward);
    connect(m_tray, &SystemTray::HideRequested, this, [this] {
        if (!isVisible()) {
            LogError(QStringLiteral("Window coldnt be hidden"));
        }
        applyVisibility(WindowHiding::OnTrayHide(m_hotKeyRegistered));
    });
    connect(m_tray, &SystemTray::ExitRequested, this, &QWidget::close);
    if (!SystemTray::Available()) {
        // Not a reason to refuse to start: the icon appears if a tray turns up later. Logged as an
        // error so that the default log level keeps it.
        LogError(QStringLiteral("No notification area (system tray) exists; the window works without its icon"));
    }
    m_tray->Show();

    // Without the key (another program holds it, or no X11) the window works all the same.
    auto* hotKey = new GlobalHotKey(this);
    connect(hotKey, &GlobalHotKey::Pressed, this, &MainWindow::OnHotKey);
    m_hotKeyRegistered = hotKey->Register();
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

void MainWindow::ShowConnectionState(ConnectionState state, const QString& remoteIp)
{
    m_tray->ShowConnectionState(state, remoteIp);
}

void MainWindow::ShowActivity(const QString& text)
{
    m_status->SetText(!text.isEmpty()
                          ? text
                          : LoadString(StringId::ProgramVersion)
                                + QStringLiteral(" %1 build %2")
                                      .arg(QStringLiteral(SVO_FILE_VERSION), QStringLiteral(SVO_PRIVATE_BUILD)));
}

void MainWindow::ComeForward()
{
    m_hiding.OnShown();
    m_tray->Show();
    if (isMaximized()) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}

void MainWindow::StartHidden()
{
    startOnce();
}

void MainWindow::OnHotKey()
{
    applyVisibility(m_hiding.OnHotKey(m_controller->Settings().hideToTray, SystemTray::Available()));
}

void MainWindow::applyVisibility(WindowHiding::Visibility visibility)
{
    setVisible(visibility.window);
    if (visibility.trayIcon) {
        m_tray->Show();
    } else {
        m_tray->Hide();
    }
}

void MainWindow::EndWithoutAsking()
{
    m_controller->StopWorkers();
    leaveConnection();
    m_closeConfirmed = true;
    close();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startOnce();
}

void MainWindow::startOnce()
{
    if (!m_started) {
        m_started = true;
        // The first show starts the first exchange with the service.
        m_toolStrip->Initialize();
        m_windowLogic.Start();
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()
        && !(static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)) {
        // After the state has settled: hiding within its change confuses some window managers.
        QTimer::singleShot(0, this, &MainWindow::minimised);
    }
}

void MainWindow::minimised()
{
    SettingsManager& settings = m_controller->Settings();
    switch (WindowHiding::OnMinimise(settings.askMinimize, settings.hideToTray, SystemTray::Available())) {
    case WindowHiding::Minimise::Ask: {
        // The question needs the window; the minimise follows the answer.
        showNormal();
        auto* question = new MinimizeDialog(this);
        connect(question, &QDialog::finished, this, [this](int result) {
            SettingsManager& answered = m_controller->Settings();
            answered.hideToTray = result == QDialog::Accepted;
            answered.askMinimize = false;
            showMinimized();
        });
        question->open();
        break;
    }
    case WindowHiding::Minimise::ToTray:
        hide();
        break;
    case WindowHiding::Minimise::Normally:
        break;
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
        finish(event);
        return;
    }
    // Asked already (the tray's Exit while the question is open): that one question stays.
    if (m_exitQuestion && m_exitQuestion->isVisible()) {
        event->ignore();
        m_exitQuestion->raise();
        m_exitQuestion->activateWindow();
        return;
    }
    // Before any question, and quickly: a connect attempt is given up, not waited for.
    m_controller->StopWorkers();
    if (!m_controller->Settings().askOnExit) {
        leaveConnection();
        finish(event);
        return;
    }
    event->ignore();
    auto* question = new ExitDialog(true, this);
    m_exitQuestion = question;
    connect(question, &QDialog::finished, this, [this, question](int result) {
        if (result != QDialog::Accepted) {
            m_controller->ResumeAfterStop();
            return;
        }
        m_controller->Settings().askOnExit = question->AskAgain();
        leaveConnection();
        m_closeConfirmed = true;
        close();
    });
    question->open();
}

void MainWindow::finish(QCloseEvent* event)
{
    m_tray->Hide();
    event->accept();
    Q_EMIT Finished();
}

void MainWindow::leaveConnection()
{
    // The browsers get their own settings back before the program ends.
    if (m_controller->IsConnected()) {
        m_controller->Disconnect(false);
    }
}
