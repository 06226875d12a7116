/*
 * Splits an encrypted payload into vector and ciphertext and deciphers it with nettle, after
 * refusing a payload or key that cannot be used.
 */
#include "service/PayloadEnvelope.h"

#include "app/Log.h"

#include <nettle/blowfish.h>
#include <nettle/cbc.h>

std::optional<QByteArray> DecipherPayload(QByteArray payload, const QByteArray& key)
{
    constexpr qsizetype VectorSize = BLOWFISH_BLOCK_SIZE;
    if (payload.size() < VectorSize) {
        return std::nullopt;
    }
    const qsizetype nul = key.indexOf('\0');
    const QByteArray usedKey = nul < 0 ? key : key.left(nul);
    blowfish_ctx context;
    // The size tests must come before the call, whose own result of 0 means a weak key.
    if (usedKey.isEmpty() || usedKey.size() > BLOWFISH_MAX_KEY_SIZE
        || blowfish_set_key(
               &context, static_cast<size_t>(usedKey.size()), reinterpret_cast<const uint8_t*>(usedKey.constData()))
               == 0) {
        LogError(QStringLiteral("DecipherPayload the envelope key cannot be used"));
        return std::nullopt;
    }
    uint8_t vector[VectorSize];
    // cbc_decrypt overwrites its vector as it chains the blocks, so it gets a copy.
    std::copy_n(payload.constData(), VectorSize, vector);
    QByteArray plain = payload.mid(VectorSize);
    // A payload of 29 bytes leaves 21 after the vector: 16 are deciphered and the last 5 stay,
    // since cbc_decrypt takes whole blocks only.
    const size_t wholeBlocks = static_cast<size_t>(plain.size()) / BLOWFISH_BLOCK_SIZE * BLOWFISH_BLOCK_SIZE;
    auto* data = reinterpret_cast<uint8_t*>(plain.data());
    cbc_decrypt(&context,
                reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt),
                BLOWFISH_BLOCK_SIZE,
                vector,
                wholeBlocks,
                data,
                data);
    return plain;
}
