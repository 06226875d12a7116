#pragma once

#include <QByteArray>
#include <QString>

/**
 * Converts an unencrypted PuTTY private key file of version 2 holding an RSA or DSA key into the
 * traditional OpenSSH PEM form ("BEGIN RSA PRIVATE KEY" or "BEGIN DSA PRIVATE KEY"). The output is
 * replaced atomically and gets mode 0600; the same input always gives the same bytes.
 *
 * On failure the output file stays as it was and error, when given, receives one of
 * "can't open file", "not a PuTTY SSH-2 private key" (the first line is not
 * "PuTTY-User-Key-File-2: ...", so versions 1 and 3 land here), "file format error", "MAC failed",
 * "createkey failed" (the numbers do not form a consistent key), "key too large" (a number larger than
 * in any usable key: an RSA modulus over 16384 bits, a prime over 8192 bits, a DSA p over 10000 bits
 * or q over 256 bits), or "can't write file".
 */
bool ConvertPpkToOpenSsh(const QString& inputPath, const QString& outputPath, QString* error = nullptr);

/**
 * The host-key text of an OpenSSH public key line "ssh-rsa BASE64 comment": "0x" and the exponent,
 * a comma, "0x" and the modulus, each in lower-case hex with two digits a byte and a leading zero
 * byte left out: exponent 65537 gives "0x010001", exponent 3 "0x03".
 * The Base64 word runs from the first space to the next space, tab, CR or LF, or the end of the text.
 * @return empty when there is no space, the word is not Base64, or the key blob is shorter than its
 * length fields claim; an empty text matches no stored host key.
 */
QByteArray MakeHostKeyText(const QByteArray& openSshPublicKey);
