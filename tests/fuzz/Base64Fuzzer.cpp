#include "app/Base64.h"

#include "fuzz/FuzzCheck.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const std::vector<uint8_t> original(bytes.begin(), bytes.end());
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Any text: the lenient decoder skips what it does not know and never reads past the end.
    const std::vector<uint8_t> lenient = Base64DecodeLenient(text);
    FuzzCheck(lenient.size() <= size * 3 / 4, "the lenient decoder gives at most 3 bytes for 4 characters");

    FuzzCheck(Base64DecodeLenient(Base64EncodeText(bytes)) == original, "padded Base64 decodes to the bytes");
    FuzzCheck(Base64DecodeLenient(Base64EncodeUnpadded(bytes)) == original, "unpadded Base64 decodes to the bytes");

    // The fixed-size decoder and encoder get buffers of exactly the documented size, which ASan guards.
    if (size > INT_MAX / 2) {
        return 0;
    }
    const int length = static_cast<int>(size);
    std::vector<unsigned char> decoded(static_cast<size_t>(3 * (length / 4) + 1));
    const int decodedSize = Base64Decode(text.data(), decoded.data(), length);
    FuzzCheck(decodedSize == (length % 4 == 0 ? 3 * (length / 4) + 1 : 0), "Base64Decode returns its documented size");

    std::vector<char> encoded(static_cast<size_t>(4 * ((length + 2) / 3) + 1));
    const int encodedSize = Base64Encode(data, length, encoded.data());
    FuzzCheck(encodedSize == static_cast<int>(encoded.size()), "Base64Encode fills the buffer with a zero at the end");
    FuzzCheck(std::string(encoded.data()) == Base64EncodeText(bytes), "both encoders agree");

    std::vector<unsigned char> back(static_cast<size_t>(3 * (encodedSize - 1) / 4 + 1));
    Base64Decode(encoded.data(), back.data(), encodedSize - 1);
    FuzzCheck(size == 0 || std::memcmp(back.data(), data, size) == 0, "Base64Decode reads what Base64Encode wrote");
    return 0;
}
