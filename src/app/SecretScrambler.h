#pragma once

#include <QString>

/**
 * Reversible scrambling of the secrets kept in the settings file, so that they do not stand
 * there as plain text. Not encryption: the key is part of the deployment configuration.
 */
class SecretScrambler final
{
public:
    static inline const QString DefaultKey = QStringLiteral("kjwqrtb470m");

    explicit SecretScrambler(QString key = DefaultKey);

    QString Scramble(const QString& text) const;
    QString Unscramble(const QString& text) const;

private:
    void mixWithKey(QByteArray& bytes) const;

    QString m_key;
};
