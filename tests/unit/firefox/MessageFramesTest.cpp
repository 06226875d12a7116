/*
 * Checks that MessageFrames cuts a byte stream into messages that end in a zero byte, and that
 * Encode builds such messages. Bytes go in with Append, and Next is called until it gives nothing,
 * which means either that the rest is unfinished or that the stream is broken.
 */
#include "firefox/channel/MessageFrames.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(MessageFramesTest, MessagesComeWholeHoweverTheStreamIsCut)
{
    // The length is given because the literal holds zeros: 12 + 26 + 5 = 43 bytes, the last five
    // an unfinished message that must not come out.
    const QByteArray stream = QByteArray("SvoServerOK\0SvoCommand:127.0.0.1:8318\0SvoCo", 43);
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        MessageFrames frames;
        QByteArrayList messages;
        for (const QByteArray& piece : { stream.left(cut), stream.mid(cut) }) {
            frames.Append(piece);
            while (std::optional<QByteArray> message = frames.Next()) {
                messages << *message;
            }
        }
        EXPECT_EQ(messages, (QByteArrayList { "SvoServerOK", "SvoCommand:127.0.0.1:8318" }));
        EXPECT_FALSE(frames.IsBroken());
    }
}

TEST(MessageFramesTest, AMessageLongerThanTheLimitBreaksTheStream)
{
    // The limit counts the closing zero: limit - 1 bytes plus the zero still fit, while limit
    // bytes without a zero can no longer become a message.
    const qsizetype limit = MessageFrames::MaxMessageBytes;
    MessageFrames fits;
    fits.Append(QByteArray(limit - 1, 'a') + '\0');
    EXPECT_EQ(fits.Next(), QByteArray(limit - 1, 'a'));

    MessageFrames unended;
    unended.Append(QByteArray(limit, 'a'));
    EXPECT_EQ(unended.Next(), std::nullopt);
    EXPECT_TRUE(unended.IsBroken());
    unended.Append(QByteArray("\0SvoServerOK\0", 13));
    EXPECT_EQ(unended.Next(), std::nullopt) << "nothing after it is trusted";

    // Encode answers with nothing when the text would not fit or holds a zero itself, since the
    // reader would split it there.
    EXPECT_TRUE(MessageFrames::Encode(QByteArray(limit, 'a')).isEmpty());
    EXPECT_TRUE(MessageFrames::Encode(QByteArray("a\0b", 3)).isEmpty());
    EXPECT_EQ(MessageFrames::Encode("SvoFFextStart"), QByteArray("SvoFFextStart\0", 14));
}

} // namespace
