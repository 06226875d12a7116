#pragma once

#include <QString>

/**
 * Reversible scrambling of the secrets kept in the settings file, so that they do not stand
 * there as plain text. Not encryption: the key is part of the deployment configuration.
 */
class CEncrypt final
{
public:
    static inline const QString DefaultKey = QStringLiteral("kjwqrtb470m");

    explicit CEncrypt(QString key = DefaultKey);

    QString Encrypt(const QString& text) const;
    QString Decrypt(const QString& text) const;

private:
    void mixWithKey(QByteArray& bytes) const;

    QString m_key;
};
