/*
 * Shows a settings form as a window of controls and, on OK, turns the controls back into a form.
 * The constructor lays the controls out and then fills them from the form it was given. OK leads
 * to takeValues, which checks the local port first and gathers the rest only when the port is
 * acceptable. The kept form is replaced in one step just before the dialog accepts, so after
 * Cancel or a refused port Form() still gives what was passed in.
 */
#include "ui/SettingsDialog.h"

#include "app/StringTable.h"
#include "platform/PlatformTexts.h"
#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace {

// The object name is not shown to the user; it lets findChild and style sheets pick the box out.
// It is read as Latin-1, so it has to stay plain ASCII.
QCheckBox* namedCheckBox(DialogTemplate& layout, const char* name, const QString& text, QRect du)
{
    QCheckBox* checkBox = layout.CheckBox(text, du);
    checkBox->setObjectName(QLatin1String(name));
    return checkBox;
}

} // namespace

SettingsDialog::SettingsDialog(const SettingsForm& filledIn, QWidget* parent, bool trayAvailable)
    : QDialog(parent)
    , m_form(filledIn)
{
    // Closing deletes the dialog, so it must be created with new and not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, LoadString(StringId::ProgramName), QSize(214, 343));
    const PlatformTexts& system = PlatformTexts::Current();
    m_autoRun = namedCheckBox(layout, "autoRun", system.autoRun, QRect(12, 6, 162, 10));
    m_checkUpdates = namedCheckBox(
        layout, "checkUpdates", QStringLiteral(" Automatically check if update is available"), QRect(12, 17, 148, 10));
    m_setIeProxy = namedCheckBox(layout, "setIeProxy", system.systemProxy, QRect(12, 30, 194, 10));
    m_setFfProxy =
        namedCheckBox(layout, "setFfProxy", QStringLiteral(" Enable proxy  in Firefox"), QRect(12, 41, 166, 10));
    m_askOnExit = namedCheckBox(
        layout, "askOnExit", QStringLiteral(" Always ask before exiting Sarvelo Vezedevu"), QRect(12, 54, 182, 10));
    // Made whether or not there is a tray, because the filling below and takeValues both use the
    // box; while hidden it hands back the value it was filled with.
    m_hideToTray = namedCheckBox(layout, "hideToTray", system.hideToTray, QRect(12, 65, 162, 10));
    // Without a tray there is nowhere to hide to; the setting keeps its value for a session with one.
    m_hideToTray->setVisible(trayAvailable);
    m_logExtended =
        namedCheckBox(layout, "logExtended", QStringLiteral(" Create Extended Error Log"), QRect(12, 78, 104, 10));
    m_useLocalProxy = namedCheckBox(
        layout, "useLocalProxy", QStringLiteral(" Start Local Proxy on Port 8318"), QRect(12, 90, 116, 10));
    m_setDialupProxy = namedCheckBox(
        layout, "setDialupProxy", QStringLiteral(" Enable proxy for Dialup and Broadband"), QRect(12, 102, 140, 10));
    m_useAlternativeSshPort = namedCheckBox(
        layout, "useAlternativeSshPort", QStringLiteral(" Use alternative SSH port"), QRect(12, 113, 140, 10));
    // The proxy then listens on every interface, for the network's computers, and says so.
    layout
        .WrappedLabel(
            QStringLiteral("Local proxy: computers of your local network may use it too, for web pages only."),
            QRect(12, 125, 194, 16))
        ->setObjectName(QStringLiteral("useLocalProxyNote"));
    layout.Label(QStringLiteral("Local Port:"), QRect(10, 143, 44, 8));
    m_localPort = layout.DigitsEdit(QRect(56, 141, 27, 14));
    // The proxy fields need the layout, which exists only inside this body, so they are built late
    // into an optional. From here on it holds a value, and Fill and Read can use it without a
    // check.
    m_proxy.emplace(
        layout,
        InternalProxyFields::Places {
            QRect(11, 159, 141, 10),
            { QRect(11, 181, 84, 8), QRect(11, 198, 84, 8), QRect(11, 219, 84, 8), QRect(11, 237, 84, 8) },
            { QRect(97, 178, 108, 14), QRect(97, 196, 27, 12), QRect(97, 216, 108, 14), QRect(97, 234, 108, 14) } });
    layout.Picture(QStringLiteral(":/pictures/settings-banner.png"), QRect(11, 253, 186, 63));
    QPushButton* ok = layout.DefaultButton(QStringLiteral("OK"), QRect(40, 322, 50, 14));
    QPushButton* cancel = layout.Button(QStringLiteral("Cancel"), QRect(124, 322, 50, 14));
    layout.Apply();

    m_localPort->setObjectName(QStringLiteral("localPort"));
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));

    m_autoRun->setChecked(filledIn.autoRun);
    m_checkUpdates->setChecked(filledIn.checkUpdates);
    m_setIeProxy->setChecked(filledIn.setIeProxy);
    m_setFfProxy->setChecked(filledIn.setFfProxy);
    m_askOnExit->setChecked(filledIn.askOnExit);
    m_hideToTray->setChecked(filledIn.hideToTray);
    m_logExtended->setChecked(filledIn.logExtended);
    m_useLocalProxy->setChecked(filledIn.useLocalProxy);
    m_setDialupProxy->setChecked(filledIn.setDialupProxy);
    m_useAlternativeSshPort->setChecked(filledIn.useAlternativeSshPort);
    m_localPort->setText(QString::number(filledIn.localPort));
    m_proxy->Fill(filledIn.proxy);

    // OK goes to takeValues and not straight to accept, so that a refused port leaves the dialog
    // open with everything the user entered.
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::takeValues);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SettingsDialog::takeValues()
{
    const std::optional<int32_t> localPort = readLocalPort();
    if (!localPort) {
        refuseLocalPort();
        return;
    }
    // Starting from a copy of the current form lets a field that no control here edits keep its
    // value.
    SettingsForm form = m_form;
    form.autoRun = m_autoRun->isChecked();
    form.checkUpdates = m_checkUpdates->isChecked();
    form.setIeProxy = m_setIeProxy->isChecked();
    form.setFfProxy = m_setFfProxy->isChecked();
    form.askOnExit = m_askOnExit->isChecked();
    form.hideToTray = m_hideToTray->isChecked();
    form.logExtended = m_logExtended->isChecked();
    form.useLocalProxy = m_useLocalProxy->isChecked();
    form.setDialupProxy = m_setDialupProxy->isChecked();
    form.useAlternativeSshPort = m_useAlternativeSshPort->isChecked();
    form.localPort = *localPort;
    form.proxy = m_proxy->Read();
    m_form = form;
    accept();
}

// Gives the port as a number from 0 to 2147483647, or nothing when the text is empty, holds
// anything but digits or is too large: "8318" gives 8318, "2147483648" gives nothing.
std::optional<int32_t> SettingsDialog::readLocalPort() const
{
    const QString text = m_localPort->text();
    // The edit takes digits only when typed into; text set otherwise is checked all the same.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        // Compared with ASCII digits because QChar::isDigit would also accept the digits of other
        // scripts.
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool isNumber = false;
    // Parsed in 64 bits so that a value just above the int32_t range can still be compared with
    // the limit; twenty nines do not fit even there and clear isNumber. The digit check is still
    // needed, as the conversion by itself ignores surrounding spaces.
    const qulonglong value = text.toULongLong(&isNumber);
    if (!digitsOnly || !isNumber || value > static_cast<qulonglong>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

void SettingsDialog::refuseLocalPort()
{
    auto* box = new QMessageBox(QMessageBox::Warning,
                                LoadString(StringId::ProgramName),
                                QStringLiteral("The local port must be a whole number from 0 to 2147483647."),
                                QMessageBox::Ok,
                                this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With the edit as the context object, the connection ends if the edit is destroyed before the
    // box finishes, so the lambda does not run on a dead edit.
    connect(box, &QDialog::finished, m_localPort, [this] {
        m_localPort->setFocus();
        m_localPort->selectAll();
    });
    // Returns at once, so takeValues has long ended when the user answers; the box therefore lives
    // on the heap and deletes itself.
    box->open();
}
