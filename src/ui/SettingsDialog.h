#pragma once

#include "control/SettingsForm.h"
#include "ui/InternalProxyFields.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLineEdit;

/**
 * The settings. OK takes the values back when the local port is a number; Cancel leaves the
 * form as it was given. Window-modal, deletes itself once closed; read Form() when it has
 * finished.
 */
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    /** @param trayAvailable whether the session has a tray to hide the window to */
    SettingsDialog(const SettingsForm& filledIn, QWidget* parent, bool trayAvailable = true);
    Q_DISABLE_COPY_MOVE(SettingsDialog)

    /** The edited form after OK, else the form as it was given. */
    const SettingsForm& Form() const { return m_form; }

private:
    void takeValues();
    std::optional<int32_t> readLocalPort() const;
    void refuseLocalPort();

    SettingsForm m_form;
    QCheckBox* m_autoRun;
    QCheckBox* m_checkUpdates;
    QCheckBox* m_setIeProxy;
    QCheckBox* m_setFfProxy;
    QCheckBox* m_askOnExit;
    QCheckBox* m_hideToTray;
    QCheckBox* m_logExtended;
    QCheckBox* m_useLocalProxy;
    QCheckBox* m_setDialupProxy;
    QCheckBox* m_useAlternativeSshPort;
    QLineEdit* m_localPort;
    std::optional<InternalProxyFields> m_proxy;
};
