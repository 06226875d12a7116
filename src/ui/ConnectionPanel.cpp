/*
 * Shows the controller's state twice over: painted by paintEvent, and in words by Lines, which
 * describe hands to screen readers. Both tell the same states apart in the same order: connected,
 * busy, idle once a list was seen, and blank before that. Controller updates and the clock's ticks
 * lead to a repaint and a new description. The panel itself remembers only whether a list was seen
 * and reads the rest from the controller each time, so a new state or line has to be added to the
 * words and the painting alike.
 */
#include "ui/ConnectionPanel.h"

#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "control/DisplayTexts.h"
#include "control/ToolStripLogic.h"
#include "ui/AccessibleRoles.h"
#include "ui/Artwork.h"
#include "ui/FlagPictures.h"
#include "ui/Fonts.h"

#include <QPainter>

namespace {

const QColor TitleRed(204, 0, 0);
const QColor WarningRed(241, 0, 16);

const QString LocationLabel = QStringLiteral("Proxy Location: ");
const QString EncryptionWarning = QStringLiteral("WARNING: Encryption Disabled!");
// The inactive panel's advice, drawn in pieces for its bold word.
const QString AdviceStart = QStringLiteral("Please make your choice in the upper part of the user interface and click");
const QString AdviceThe = QStringLiteral("the");
const QString AdviceConnect = QStringLiteral("Connect");
const QString AdviceButton = QStringLiteral(" button, or double-click");
const QString AdviceEnd =
    QStringLiteral("any of the rows on the left-hand side. This will encrypt your connection and allow "
                   "you to surf anonymously.");

// The connected panel's lines, in the order of Lines().
enum ConnectedLine {
    // These values index the list that Lines returns while connected, so a line inserted there
    // needs its value at the same position here. The encryption warning has none, because it is
    // appended only in direct mode.
    HeadingLine,
    LocationLine,
    IpLine,
    ResponseLine,
    ThisConnectionLine,
    AllConnectionsLine,
    SwitchLine
};

// Text placed with its top-left corner where the given point is.
void drawAt(QPainter& painter, int x, int y, const QString& text)
{
    // The rectangle is merely an anchor, far wider than the panel, so the text is not wrapped.
    painter.drawText(QRect(x, y, 1000, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace

// The controller and the tool strip are kept by reference and have to outlive the panel. The
// buttons are members as well as children: they are destroyed before the QWidget base and then
// leave its child list, so they are not deleted twice.
ConnectionPanel::ConnectionPanel(ConnectionController& controller, ToolStripLogic& toolStrip, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_toolStrip(toolStrip)
    , m_encryption(this)
    , m_account(QStringLiteral("Change Account Information"), this)
{
    // Without this the white window colour set below would not be painted behind the drawing.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setFont(Fonts::Make(14, false));
    AccessibleRoles::Assign(QString::fromLatin1(staticMetaObject.className()), QAccessible::Pane);
    for (QPushButton* button : { &m_encryption, &m_account }) {
        button->setFont(Fonts::Make(13, true));
    }
    connect(&m_encryption, &QPushButton::clicked, this, [this] { m_controller.ToggleEncryption(); });
    connect(&m_account, &QPushButton::clicked, this, [this] { m_controller.Commands().ChangeAccount(); });
    // Only sets the pace; OnUpdate starts the clock once there is a connection.
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        update();
        describe();
    });
    placeButtons();
    describe();
}

void ConnectionPanel::placeButtons()
{
    // Fetched on each update, because the controller decides the wording.
    m_encryption.setText(m_controller.EncryptionButtonText());
    m_encryption.setGeometry(40, 290, 184, 30);
    m_account.setGeometry(25, 330, 209, 25);
}

void ConnectionPanel::OnUpdate(UpdateHint hint)
{
    if (hint == UpdateHint::ListAboutToLoad) {
        // Never reset, so a later reload of the list does not blank the panel. It is set before
        // describe runs, which depends on it through Lines.
        m_listSeen = true;
    }
    placeButtons();
    // Starting a running timer would begin its second afresh, and frequent updates could hold back
    // the tick; hence the check.
    if (m_controller.IsConnected() && !m_clock.isActive()) {
        m_clock.start();
    } else if (!m_controller.IsConnected() && m_clock.isActive()) {
        m_clock.stop();
    }
    update();
    describe();
}

void ConnectionPanel::describe()
{
    const QStringList lines = Lines();
    // Before the first list there are no lines, and the panel still needs a name to be announced
    // by.
    const QString name = lines.isEmpty() || lines.first().isEmpty() ? QStringLiteral("Connection") : lines.first();
    // The times are among these lines, so while connected the description can change with each
    // tick although the name stays the same.
    const QString description = lines.mid(1).join(QLatin1Char('\n'));
    // Each change is an event to the screen reader: only real ones.
    if (accessibleName() != name) {
        setAccessibleName(name);
    }
    if (accessibleDescription() != description) {
        setAccessibleDescription(description);
    }
}

QStringList ConnectionPanel::Lines() const
{
    if (m_controller.IsConnected()) {
        const ServerInfo& server = m_controller.CurrentServer();
        QStringList lines {
            Heading(),
            LocationLabel + ServerList::CountryName(server.country),
            QStringLiteral("Proxy IP: ") + server.remoteIp,
            QStringLiteral("Response Time: ") + DisplayTexts::ResponseTime(server.responseTime),
            QStringLiteral("This connection: ") + DisplayTexts::Duration(m_controller.ConnectionSeconds(), 3),
            QStringLiteral("All connections: ") + DisplayTexts::Duration(m_controller.TotalSeconds(), 4),
            m_toolStrip.SwitchText(),
        };
        // Appended last, as an eighth line, so that the seven before it keep the positions
        // ConnectedLine gives them.
        if (m_controller.Settings().proxyMode == ProxyMode::Direct) {
            lines << EncryptionWarning;
        }
        return lines;
    }
    if (m_controller.IsBusy()) {
        return { Heading() };
    }
    if (m_listSeen) {
        // The pieces are joined by single spaces, except before AdviceButton, which brings its own
        // because it is also drawn right after the bold word.
        return { Heading(), AdviceStart + u' ' + AdviceThe + u' ' + AdviceConnect + AdviceButton + u' ' + AdviceEnd };
    }
    return {};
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
    // A country without a picture leaves this place empty.
    if (!flag.isNull()) {
        painter.drawPixmap(170, 38, flag);
    }
    const QPixmap time = Artwork::TimePicture();
    painter.drawPixmap(10, 40, Artwork::ServerPicture());
    painter.drawPixmap(10, 110, time);
    // The width in logical pixels, the unit the painter uses: 48 + 20 = 68, which is the picture's
    // left margin of 10, its width and a gap of 10. The pixmap's raw width would move the text
    // right on a screen with a higher ratio.
    const int x = time.deviceIndependentSize().toSize().width() + 20;
    // Indexing by ConnectedLine is valid only while connected, when paintEvent calls this method;
    // the other states return shorter lists.
    const QStringList lines = Lines();

    painter.setFont(Fonts::Make(16, true));
    painter.setPen(TitleRed);
    drawAt(painter, 10, 10, lines[HeadingLine]);

    painter.setFont(Fonts::Make(14, false));
    painter.setPen(Qt::black);
    drawAt(painter, x, 40, LocationLabel); // the flag says where
    drawAt(painter, x, 55, lines[IpLine]);
    drawAt(painter, x, 70, lines[ResponseLine]);
    drawAt(painter, x, 110, lines[ThisConnectionLine]);
    drawAt(painter, x, 125, lines[AllConnectionsLine]);
    drawAt(painter, x, 140, lines[SwitchLine]);

    // The same condition as in Lines. The warning is drawn from its constant, since it has no
    // fixed index, and its area ends at 260, above the button at 290.
    if (m_controller.Settings().proxyMode == ProxyMode::Direct) {
        painter.setFont(Fonts::Make(14, true));
        painter.setPen(WarningRed);
        painter.drawText(
            QRect(10, 180, 240, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, EncryptionWarning);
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
    // The places leave this text two rows, at 40 and 54, before the pieces at 68 and the rest at
    // 82. A change of font, wording or panel width means measuring them again.
    painter.drawText(QRect(5, 40, right - 5, 60), Qt::AlignLeft | Qt::TextWordWrap, AdviceStart);
    drawAt(painter, 5, 68, AdviceThe);
    // One drawText call uses one font, so the bold word is a piece of its own. The left edges 5,
    // 30 and 90 are fixed to suit these words.
    painter.setFont(Fonts::Make(14, true));
    drawAt(painter, 30, 68, AdviceConnect);
    painter.setFont(normal);
    drawAt(painter, 90, 68, AdviceButton);
    painter.drawText(QRect(5, 82, right - 15, 218), Qt::AlignLeft | Qt::TextWordWrap, AdviceEnd);
}
