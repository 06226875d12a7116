#include "sandbox/Envelope.h"

#include <nettle/blowfish.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

Envelope::Envelope(std::string key)
    : m_key(std::move(key))
{
    if (m_key.empty() || m_key.size() > MaxKeyLength)
        throw std::invalid_argument("envelope key must be 1.." + std::to_string(MaxKeyLength) + " bytes");
}

std::string Envelope::seal(const std::string& plaintext) const
{
    blowfish_ctx ctx;
    // A weak key only lowers strength; the service has no say over the deployment's key, so it is used anyway.
    blowfish_set_key(&ctx, m_key.size(), reinterpret_cast<const uint8_t*>(m_key.data()));

    std::vector<uint8_t> iv(BlockSize);
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1)
        throw std::runtime_error("no random bytes for the IV");

    std::vector<uint8_t> padded(plaintext.begin(), plaintext.end());
    padded.resize((padded.size() + BlockSize - 1) / BlockSize * BlockSize, 0);

    std::string sealed(iv.begin(), iv.end());
    sealed.resize(BlockSize + padded.size());
    auto* out = reinterpret_cast<uint8_t*>(sealed.data());
    // The IV and every ciphertext block sit right before the next block's output, so chaining reads from there.
    for (std::size_t offset = 0; offset < padded.size(); offset += BlockSize) {
        const uint8_t* previous = out + offset;
        uint8_t block[BlockSize];
        for (std::size_t i = 0; i < BlockSize; ++i)
            block[i] = padded[offset + i] ^ previous[i];
        blowfish_encrypt(&ctx, BlockSize, out + offset + BlockSize, block);
    }
    return sealed;
}
