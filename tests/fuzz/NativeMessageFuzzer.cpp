#include "firefox/host/NativeMessageCodec.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>

/** The input is a stream from Firefox, fed in pieces; every message read is written back the same. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NativeMessageCodec codec;
    const QByteArrayView stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Pieces of 1, 2, 3… bytes: a frame split anywhere reads the same.
    for (qsizetype at = 0, piece = 1; at < stream.size(); at += piece, ++piece) {
        codec.Append(stream.sliced(at, std::min(piece, stream.size() - at)));
        for (NativeMessageCodec::Result result = codec.Next(); result.status != NativeMessageCodec::Status::Incomplete;
             result = codec.Next()) {
            if (result.status == NativeMessageCodec::Status::Oversized) {
                return 0;
            }
            if (result.status == NativeMessageCodec::Status::Message) {
                NativeMessageCodec again;
                again.Append(NativeMessageCodec::Encode(result.message));
                const NativeMessageCodec::Result back = again.Next();
                FuzzCheck(back.status == NativeMessageCodec::Status::Message && back.message == result.message,
                          "a message read is written back and read the same");
            }
        }
    }
    return 0;
}
