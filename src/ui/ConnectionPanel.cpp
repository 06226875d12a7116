#include "ui/ConnectionPanel.h"

#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "control/DisplayTexts.h"
#include "control/ToolStripLogic.h"
#include "ui/Artwork.h"
#include "ui/FlagPictures.h"
#include "ui/Fonts.h"

#include <QPainter>

namespace {

const QColor TitleRed(204, 0, 0);
const QColor WarningRed(241, 0, 16);

// Text placed with its top-left corner where the given point is.
void drawAt(QPainter& painter, int x, int y, const QString& text)
{
    painter.drawText(QRect(x, y, 1000, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace

ConnectionPanel::ConnectionPanel(ConnectionController& controller, ToolStripLogic& toolStrip, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_toolStrip(toolStrip)
    , m_encryption(this)
    , m_account(QStringLiteral("Change Account Information"), this)
{
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setFont(Fonts::Make(14, false));
    for (QPushButton* button : { &m_encryption, &m_account }) {
        button->setFont(Fonts::Make(13, true));
    }
    connect(&m_encryption, &QPushButton::clicked, this, [this] { m_controller.ToggleEncryption(); });
    connect(&m_account, &QPushButton::clicked, this, [this] { m_controller.Commands().ChangeAccount(); });
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, [this] { update(); });
    placeButtons();
}

void ConnectionPanel::placeButtons()
{
    m_encryption.setText(m_controller.EncryptionButtonText());
    m_encryption.setGeometry(40, 290, 184, 30);
    m_account.setGeometry(25, 330, 209, 25);
}

void ConnectionPanel::OnUpdate(UpdateHint hint)
{
    if (hint == UpdateHint::ListAboutToLoad) {
        m_listSeen = true;
    }
    placeButtons();
    if (m_controller.IsConnected() && !m_clock.isActive()) {
        m_clock.start();
    } else if (!m_controller.IsConnected() && m_clock.isActive()) {
        m_clock.stop();
    }
    update();
}

QString ConnectionPanel::Heading() const
{
    if (m_controller.IsConnected()) {
        return QStringLiteral("Sarvelo Active");
    }
    if (m_controller.IsBusy()) {
        return QStringLiteral("Connecting...");
    }
    // Blank until the first list: the program has nothing to offer yet.
    return m_listSeen ? QStringLiteral("Sarvelo Inactive!") : QString();
}

void ConnectionPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_controller.IsConnected()) {
        drawConnected(painter);
    } else if (m_controller.IsBusy()) {
        painter.setFont(Fonts::Make(16, true));
        painter.setPen(TitleRed);
        painter.drawText(QRect(10, 20, 240, 30), Qt::AlignCenter | Qt::TextWordWrap, Heading());
    } else if (m_listSeen) {
        drawInactive(painter);
    }
}

void ConnectionPanel::drawConnected(QPainter& painter)
{
    const ServerInfo& server = m_controller.CurrentServer();
    const QPixmap flag = FlagPictures::ForResource(m_controller.Servers().GetFlag(server.country));
    if (!flag.isNull()) {
        painter.drawPixmap(170, 38, flag);
    }
    const QPixmap time = Artwork::TimePicture();
    painter.drawPixmap(10, 40, Artwork::ServerPicture());
    painter.drawPixmap(10, 110, time);
    const int x = time.deviceIndependentSize().toSize().width() + 20;

    painter.setFont(Fonts::Make(16, true));
    painter.setPen(TitleRed);
    drawAt(painter, 10, 10, Heading());

    painter.setFont(Fonts::Make(14, false));
    painter.setPen(Qt::black);
    drawAt(painter, x, 40, QStringLiteral("Proxy Location: "));
    drawAt(painter, x, 55, QStringLiteral("Proxy IP: ") + server.remoteIp);
    drawAt(painter, x, 70, QStringLiteral("Response Time: ") + DisplayTexts::ResponseTime(server.responseTime));
    drawAt(painter,
           x,
           110,
           QStringLiteral("This connection: ") + DisplayTexts::Duration(m_controller.ConnectionSeconds(), 3));
    drawAt(
        painter, x, 125, QStringLiteral("All connections: ") + DisplayTexts::Duration(m_controller.TotalSeconds(), 4));
    drawAt(painter, x, 140, m_toolStrip.SwitchText());

    if (m_controller.Settings().proxyMode == ProxyMode::Direct) {
        painter.setFont(Fonts::Make(14, true));
        painter.setPen(WarningRed);
        painter.drawText(QRect(10, 180, 240, 80),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QStringLiteral("WARNING: Encryption Disabled!"));
    }
}

void ConnectionPanel::drawInactive(QPainter& painter)
{
    const int right = width();
    painter.setFont(Fonts::Make(16, true));
    painter.setPen(TitleRed);
    painter.drawText(QRect(10, 10, right - 10, 20), Qt::AlignLeft | Qt::TextWordWrap, Heading());

    const QFont normal = Fonts::Make(14, false);
    painter.setFont(normal);
    painter.setPen(Qt::black);
    painter.drawText(QRect(5, 40, right - 5, 60),
                     Qt::AlignLeft | Qt::TextWordWrap,
                     QStringLiteral("Please make your choice in the upper part of the user interface and click"));
    drawAt(painter, 5, 68, QStringLiteral("the"));
    painter.setFont(Fonts::Make(14, true));
    drawAt(painter, 30, 68, QStringLiteral("Connect"));
    painter.setFont(normal);
    drawAt(painter, 90, 68, QStringLiteral(" button, or double-click"));
    painter.drawText(
        QRect(5, 82, right - 15, 218),
        Qt::AlignLeft | Qt::TextWordWrap,
        QStringLiteral("any of the rows on the left-hand side. This will encrypt your connection and allow "
                       "you to surf anonymously."));
}
