/*
 * Creates the proxy box and edits through the dialog's layout and converts between them and an
 * InternalProxyInfo. A label and its edit share an index in Places. Fill() and Read() belong
 * together: the type passed to the first is remembered for the second, because the box can show
 * only on or off.
 */
#include "ui/InternalProxyFields.h"

#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>

InternalProxyFields::InternalProxyFields(DialogTemplate& layout, const Places& places)
    : m_box(layout.CheckBox(QStringLiteral(" Connect through internal proxy server"), places.box))
{
    layout.Label(QStringLiteral("Internal Proxy Address:"), places.labels[0]);
    m_host = layout.Edit(places.edits[0]);
    layout.Label(QStringLiteral("Internal Proxy Port:"), places.labels[1]);
    m_port = layout.DigitsEdit(places.edits[1]);
    layout.Label(QStringLiteral("Internal Proxy Username:"), places.labels[2]);
    m_user = layout.Edit(places.edits[2]);
    layout.Label(QStringLiteral("Internal Proxy Password:"), places.labels[3]);
    m_password = layout.PasswordEdit(places.edits[3]);

    m_box->setObjectName(QStringLiteral("useProxy"));
    m_host->setObjectName(QStringLiteral("proxyHost"));
    m_port->setObjectName(QStringLiteral("proxyPort"));
    m_user->setObjectName(QStringLiteral("proxyUser"));
    m_password->setObjectName(QStringLiteral("proxyPassword"));
    // The box goes with the dialog after this object, and says nothing while it goes.
    QObject::connect(m_box, &QCheckBox::toggled, m_box, [this] { enableEdits(); });
}

void InternalProxyFields::Fill(const InternalProxyInfo& proxy)
{
    m_filledInType = proxy.proxyType;
    m_host->setText(proxy.host);
    m_port->setText(proxy.port);
    m_user->setText(proxy.user);
    m_password->setText(proxy.password);
    m_box->setChecked(proxy.proxyType > 0);
    // setChecked() signals only a change, so a box that already had the right state would leave
    // the edits as they were without this call.
    enableEdits();
}

InternalProxyInfo InternalProxyFields::Read() const
{
    // The texts are returned even with the box off; only the type then says 0. With the box on and
    // an address given, a filled-in type 3 stays 3, and 0 becomes 1.
    InternalProxyInfo proxy { 0, m_host->text(), m_port->text(), m_user->text(), m_password->text() };
    if (m_box->isChecked() && !proxy.host.isEmpty()) {
        // The box stands for a type above 0; a type it was given is kept.
        proxy.proxyType = std::max(m_filledInType, 1);
    }
    return proxy;
}

void InternalProxyFields::enableEdits()
{
    for (QLineEdit* edit : { m_host, m_port, m_user, m_password }) {
        edit->setEnabled(m_box->isChecked());
    }
}
