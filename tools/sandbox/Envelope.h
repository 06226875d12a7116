#pragma once

#include <cstddef>
#include <string>

/**
 * The service's wrapping of downloadable files: an 8-byte random IV, then Blowfish-CBC of the content
 * zero-padded to whole blocks.
 */
class Envelope final
{
public:
    static constexpr std::size_t MaxKeyLength = 12;
    static constexpr std::size_t BlockSize = 8;

    /** key must be 1..MaxKeyLength bytes. */
    explicit Envelope(std::string key);

    std::string seal(const std::string& plaintext) const;

private:
    std::string m_key;
};
