#pragma once

#include <QString>

/** Percent-encoding of query values, as the service has always received them. */
class UrlEncodedForm final
{
public:
    UrlEncodedForm();

    /** Every character of the set becomes "%" and its code in upper-case hexadecimal; others pass. */
    QString Encode(const QString& text) const;

private:
    QString m_encoded;
};
