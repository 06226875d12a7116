/*
 * Feeds bytes to the decoder of length-prefixed JSON messages and checks the status of the results
 * it gives back. The helpers build a frame as four length bytes followed by the JSON. Append adds
 * input to what the codec already holds and Next takes out one result, so one piece of input can
 * need several calls of Next. Encode is checked against the same hand-built frame and then read
 * back.
 */
#include "firefox/host/NativeMessageCodec.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Status = NativeMessageCodec::Status;

QByteArray lengthBytes(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    // Copies the number in the machine's own byte order, which is what native messaging uses for
    // its length.
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

QByteArray frame(const QByteArray& json)
{
    return lengthBytes(quint32(json.size())) + json;
}

struct FrameCase {
    const char* name;
    QByteArray input;
    std::vector<Status> expected;
    /** The message of the first Message result, as compact JSON. */
    QByteArray firstMessage;
    bool midMessageAfter;
};

TEST(NativeMessageCodecTest, ReadsFramesFromTheStream)
{
    const QByteArray hello = R"({"hello":1})";
    // The largest case has 8 bytes of JSON around its x's, six before and two after, so the body
    // is exactly MaxMessageBytes long. The stream that ends inside a message holds 11 of its 15
    // bytes.
    const std::vector<FrameCase> cases = {
        { "a whole message", frame(hello), { Status::Message, Status::Incomplete }, hello, false },
        { "two messages in one read",
          frame(hello) + frame(R"({"a":"ü"})"),
          { Status::Message, Status::Message, Status::Incomplete },
          hello,
          false },
        { "no input", {}, { Status::Incomplete }, {}, false },
        { "a length cut short", lengthBytes(11).first(3), { Status::Incomplete }, {}, true },
        { "stream ends inside a message", frame(hello).chopped(4), { Status::Incomplete }, {}, true },
        { "the largest message Firefox sends is taken",
          frame(R"({"a":")" + QByteArray(NativeMessageCodec::MaxMessageBytes - 8, 'x') + R"("})"),
          { Status::Message, Status::Incomplete },
          {},
          false },
        { "one byte longer is refused before it arrives, and so is everything after it",
          lengthBytes(quint32(NativeMessageCodec::MaxMessageBytes + 1)) + frame(hello),
          { Status::Oversized, Status::Oversized },
          {},
          false },
        { "a length of 4 GiB", lengthBytes(0xffffffffU), { Status::Oversized }, {}, false },
        { "bad JSON is skipped and the next message read",
          frame(R"({"hello":)") + frame(hello),
          { Status::BadJson, Status::Message, Status::Incomplete },
          hello,
          false },
        { "JSON that is not an object", frame("[1,2]"), { Status::BadJson, Status::Incomplete }, {}, false },
        { "invalid UTF-8", frame("{\"a\":\"\xff\"}"), { Status::BadJson, Status::Incomplete }, {}, false },
        { "an empty message", frame({}), { Status::BadJson, Status::Incomplete }, {}, false },
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new codec for each case, because a refused length stays refused: the case one byte too
        // long gets Oversized again though a whole good frame follows.
        NativeMessageCodec codec;
        codec.Append(c.input);
        QByteArray firstMessage;
        for (const Status expected : c.expected) {
            const NativeMessageCodec::Result result = codec.Next();
            ASSERT_EQ(result.status, expected);
            if (result.status == Status::Message && firstMessage.isEmpty()) {
                firstMessage = QJsonDocument(result.message).toJson(QJsonDocument::Compact);
            }
        }
        // An empty firstMessage means the text is not compared, as with the largest message, whose
        // status alone is checked.
        if (!c.firstMessage.isEmpty()) {
            EXPECT_EQ(firstMessage, c.firstMessage);
        }
        EXPECT_EQ(codec.IsMidMessage(), c.midMessageAfter);
    }
}

TEST(NativeMessageCodecTest, PutsTogetherAMessageThatArrivesByteByByte)
{
    const QByteArray input = frame(R"({"hello":1})");
    NativeMessageCodec codec;
    // The frame has 15 bytes. The loop gives the first 14 and asks after each one, so an early
    // Next must not lose what has arrived.
    for (qsizetype i = 0; i + 1 < input.size(); ++i) {
        codec.Append(input.sliced(i, 1));
        ASSERT_EQ(codec.Next().status, Status::Incomplete) << "after byte " << i;
    }
    codec.Append(input.last(1));
    const NativeMessageCodec::Result result = codec.Next();
    ASSERT_EQ(result.status, Status::Message);
    EXPECT_EQ(result.message.value(QStringLiteral("hello")).toInt(), 1);
}

TEST(NativeMessageCodecTest, EncodesWhatItDecodes)
{
    const QJsonObject on { { QStringLiteral("proxy"), QStringLiteral("on") },
                           { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
                           { QStringLiteral("port"), 8318 } };
    const QByteArray encoded = NativeMessageCodec::Encode(on);
    // QJsonObject keeps its keys sorted, so host, port and proxy come out in this order whatever
    // order they were put in.
    const QByteArray json = R"({"host":"127.0.0.1","port":8318,"proxy":"on"})";
    EXPECT_EQ(encoded, frame(json));
    NativeMessageCodec codec;
    codec.Append(encoded);
    EXPECT_EQ(codec.Next().message, on);
}

} // namespace
