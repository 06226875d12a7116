/*
 * Turns one line of an OpenSSH public key file into the hex text of its RSA exponent and modulus.
 * The Base64 field is decoded to a blob, a reader cuts that into length-prefixed fields, and each
 * number is then printed as hex. Any malformed step throws std::runtime_error, so no partial text
 * is returned.
 */
#include "sandbox/HostKey.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

std::vector<uint8_t> decodeBase64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0)
            throw std::runtime_error("bad Base64 in the public key");
        // Old bits shifted out at the top have already been written. For "TQ", 19 and 16 give 1232
        // with count 12; shifting right by 4 yields 77, and the 4 spare bits are dropped.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

class BlobReader final
{
public:
    explicit BlobReader(const std::vector<uint8_t>& blob)
        : m_blob(blob)
    {
    }

    std::vector<uint8_t> next()
    {
        // m_pos never passes the end, so this unsigned subtraction cannot wrap; adding to m_pos
        // instead could overflow.
        if (m_blob.size() - m_pos < 4)
            throw std::runtime_error("public key blob is truncated");
        const uint32_t length = (uint32_t(m_blob[m_pos]) << 24) | (uint32_t(m_blob[m_pos + 1]) << 16)
                                | (uint32_t(m_blob[m_pos + 2]) << 8) | uint32_t(m_blob[m_pos + 3]);
        m_pos += 4;
        if (m_blob.size() - m_pos < length)
            throw std::runtime_error("public key blob is truncated");
        std::vector<uint8_t> field(m_blob.begin() + m_pos, m_blob.begin() + m_pos + length);
        m_pos += length;
        return field;
    }

private:
    // Held by reference, so the blob must outlive the reader.
    const std::vector<uint8_t>& m_blob;
    std::size_t m_pos = 0;
};

std::string hexOfMpint(const std::vector<uint8_t>& mpint)
{
    static constexpr char digits[] = "0123456789abcdef";
    if (mpint.empty())
        throw std::runtime_error("empty RSA parameter");
    std::string hex = "0x";
    // Only a whole zero byte is skipped: 00 c3 gives "0xc3", while 01 00 01 keeps its zero digit
    // as "0x010001".
    for (std::size_t i = mpint[0] == 0 ? 1 : 0; i < mpint.size(); ++i) {
        hex += digits[mpint[i] >> 4];
        hex += digits[mpint[i] & 0xf];
    }
    return hex;
}

} // namespace

std::string hostKeyText(const std::string& publicKeyLine)
{
    std::istringstream fields(publicKeyLine);
    std::string type;
    std::string base64;
    fields >> type >> base64;
    if (type != "ssh-rsa")
        throw std::runtime_error("not an ssh-rsa public key: \"" + type + "\"");

    const std::vector<uint8_t> blob = decodeBase64(base64);
    BlobReader reader(blob);
    const std::vector<uint8_t> blobType = reader.next();
    if (std::string(blobType.begin(), blobType.end()) != "ssh-rsa")
        throw std::runtime_error("public key blob is not ssh-rsa");
    // The blob stores e before n, so the order of these two reads matters.
    const std::vector<uint8_t> e = reader.next();
    const std::vector<uint8_t> n = reader.next();
    return hexOfMpint(e) + "," + hexOfMpint(n);
}
