#pragma once

#include <QByteArray>

#include <optional>

/**
 * Opens the envelope in which the service sends files: an 8-byte initialisation vector
 * followed by Blowfish-CBC ciphertext. Whole blocks are deciphered in place; a trailing
 * partial block stays as it came, and padding is left in.
 * @param key the envelope key, used up to its first NUL
 * @return the plaintext, 8 bytes shorter than the payload; nothing when the payload is
 *         shorter than the vector or the key cannot be used
 */
std::optional<QByteArray> DecipherPayload(QByteArray payload, const QByteArray& key);
