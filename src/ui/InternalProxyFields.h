#pragma once

#include "app/SettingsRecords.h"

#include <QRect>
#include <QtGlobal>

#include <array>

class DialogTemplate;
class QCheckBox;
class QLineEdit;

/**
 * The internal proxy's box and its four labelled edits (address, port, user name, password), as
 * the login and the settings dialogs show them. The edits are enabled while the box is ticked.
 */
class InternalProxyFields final
{
public:
    /** Places in dialog units: the box, then each edit's label and the edit, in that order. */
    struct Places {
        QRect box;
        std::array<QRect, 4> labels;
        std::array<QRect, 4> edits;
    };

    InternalProxyFields(DialogTemplate& layout, const Places& places);
    Q_DISABLE_COPY_MOVE(InternalProxyFields)

    void Fill(const InternalProxyInfo& proxy);

    /**
     * @return the edits' texts; the type is the one filled in (at least 1) while the box is ticked
     * and an address is given, else 0: a proxy without an address cannot be used
     */
    InternalProxyInfo Read() const;

private:
    void enableEdits();

    QCheckBox* m_box;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    int32_t m_filledInType = 0;
};
