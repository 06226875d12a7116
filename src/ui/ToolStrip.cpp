/*
 * Lays out the strip along the top, passes its clicks on and keeps its controls in step with the
 * connection. The row of buttons calls the controller's commands and service, while the server
 * choice, the switching interval and Connect go to ToolStripLogic. Updates have no effect until
 * Initialize has run; after that each one refreshes the Connect button and the Firefox caption,
 * and the two list hints also fill or empty the choice box.
 */
#include "ui/ToolStrip.h"

#include "control/ConnectionController.h"
#include "control/ToolStripLogic.h"
#include "ui/Artwork.h"
#include "ui/Fonts.h"

#include <QPainter>

namespace {

const QColor ButtonRow(212, 208, 200);
const QColor Strip(236, 233, 216);
constexpr int ButtonRowHeight = 22;

} // namespace

// The controls are members that also have this widget as parent. They are destroyed as members
// first and leave the parent's child list then, so QWidget does not delete them again.
ToolStrip::ToolStrip(ConnectionController& controller, ToolStripLogic& logic, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_logic(logic)
    , m_settings(QStringLiteral("Settings"), Artwork::SettingsIcon(), this)
    , m_update(QStringLiteral("Update"), Artwork::UpdateIcon(), this)
    , m_help(QStringLiteral("Online Help"), Artwork::HelpIcon(), this)
    , m_firefox(LoadString(StringId::FirefoxInstall), Artwork::FirefoxIcon(), this)
    , m_openVpn(QStringLiteral("Launch OpenVPN"), Artwork::OpenVpnIcon(), this)
    , m_choice(this)
    , m_switch(this)
    , m_connect(QStringLiteral("Connect"), this)
{
    const QFont smallBold = Fonts::Make(13, true);
    const QFont largeBold = Fonts::Make(14, true);
    setFont(largeBold);
    // Both corners given to QRect are inside it: from (5, 0) to (88, 20) is 84 wide and 21 high,
    // and the next button starts right beside it at 89.
    const struct {
        HoverButton& button;
        QRect place;
    } buttons[] = {
        { m_settings, QRect(QPoint(5, 0), QPoint(88, 20)) },   { m_update, QRect(QPoint(89, 0), QPoint(164, 20)) },
        { m_help, QRect(QPoint(165, 0), QPoint(269, 20)) },    { m_firefox, QRect(QPoint(270, 0), QPoint(505, 20)) },
        { m_openVpn, QRect(QPoint(586, 0), QPoint(723, 20)) },
    };
    for (const auto& [button, place] : buttons) {
        button.setFont(smallBold);
        button.setGeometry(place);
    }
    // A box's label is its buddy: screen readers on Linux name a box by its label, and its value.
    makeLabel(QStringLiteral("Select proxy from:"), QRect(QPoint(10, 37), QPoint(140, 56)))->setBuddy(&m_choice);
    makeLabel(QStringLiteral("and switch it every:"), QRect(QPoint(320, 37), QPoint(460, 56)))->setBuddy(&m_switch);
    makeLabel(QStringLiteral("minutes."), QRect(QPoint(521, 38), QPoint(604, 57)));
    // The unit stands in a separate label after the box, so a screen reader gets it as the box's
    // description.
    m_switch.setAccessibleDescription(QStringLiteral("minutes"));
    m_choice.setFont(smallBold);
    m_choice.setGeometry(QRect(QPoint(145, 33), QPoint(310, 53)));
    m_switch.setFont(smallBold);
    m_switch.setGeometry(QRect(QPoint(470, 35), QPoint(520, 53)));
    // The entries must be in the box before Initialize selects one by its index.
    m_switch.addItems(ToolStripLogic::SwitchEntries());
    m_connect.setFont(largeBold);
    m_connect.setGeometry(QRect(QPoint(605, 31), QPoint(720, 61)));
    // Stays off until an update finds at least one server in the list.
    m_connect.setEnabled(false);
    m_firefox.setEnabled(m_controller.Commands().HasFirefoxExtension());

    connect(&m_settings, &QPushButton::clicked, this, [this] { m_controller.Commands().OpenSettings(); });
    connect(&m_update, &QPushButton::clicked, this, [this] { m_controller.Service().CheckForUpdate(); });
    connect(&m_help, &QPushButton::clicked, this, [this] { m_controller.Commands().OpenHelp(); });
    connect(&m_firefox, &QPushButton::clicked, this, [this] { m_controller.Commands().ToggleFFExtension(); });
    connect(&m_openVpn, &QPushButton::clicked, this, [this] { m_controller.Commands().LaunchOpenVpn(); });
    connect(&m_connect, &QPushButton::clicked, this, [this] { m_logic.OnConnect(); });
    connect(&m_choice, &QComboBox::activated, this, [this](int index) {
        m_logic.SelectChoice(index);
        // A choice with the mouse leaves the keyboard to the window; one made with the keyboard
        // (the arrows choose too) keeps its place in the Tab order.
        if (!m_choice.EnteredByKeyboard()) {
            window()->setFocus();
        }
    });
    // The activated signal comes only from the user's choice, so the index set by Initialize does
    // not come back to the logic as a new interval.
    connect(&m_switch, &QComboBox::activated, this, [this](int index) { m_logic.OnSwitchSelChange(index); });
}

QLabel* ToolStrip::makeLabel(const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Without this the label would not paint the Window colour set below.
    label->setAutoFillBackground(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, Strip);
    label->setPalette(colours);
    label->setGeometry(place);
    return label;
}

// The logic goes first because the selected interval is read from it afterwards. Setting
// m_initialized is what lets OnUpdate through.
void ToolStrip::Initialize()
{
    m_logic.Initialize();
    m_switch.setCurrentIndex(m_logic.SelectedSwitch());
    m_initialized = true;
    showFirefoxExtension();
}

void ToolStrip::showFirefoxExtension()
{
    m_firefox.setText(LoadString(m_controller.Commands().IsFirefoxExtensionInstalled() ? StringId::FirefoxUninstall
                                                                                       : StringId::FirefoxInstall));
}

void ToolStrip::OnUpdate(UpdateHint hint)
{
    if (!m_initialized) {
        return;
    }
    m_connect.setEnabled(m_controller.Servers().GetCount() > 0);
    // One button serves both ways: it already reads Disconnect during an attempt, and a click goes
    // to OnConnect whatever the caption.
    m_connect.setText(m_controller.IsConnected() || m_controller.IsAttempting() ? QStringLiteral("Disconnect")
                                                                                : QStringLiteral("Connect"));
    showFirefoxExtension();
    // Other hints leave the choice box as it is, with the user's selection in it.
    if (hint == UpdateHint::ListLoaded) {
        m_choice.Fill(m_logic.ChoiceEntries(), m_logic.SelectedChoice());
    } else if (hint == UpdateHint::ListAboutToLoad) {
        m_choice.Clear();
    }
}

void ToolStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(0, 0, width(), ButtonRowHeight, ButtonRow);
    // With the strip at its Height of 72, the button row takes 22 pixels and this fill the
    // remaining 50.
    painter.fillRect(0, ButtonRowHeight, width(), height() - ButtonRowHeight, Strip);
}
