#include "firefox/channel/MessageFrames.h"
#include "firefox/channel/ProxyCommand.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>

/**
 * The input is a stream on the channel, fed in pieces: every message is within the limit and no
 * zero byte, and a command that parses names a host and a port that go back into the same command.
 */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageFrames frames;
    const QByteArrayView stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (qsizetype at = 0, piece = 1; at < stream.size(); at += piece, ++piece) {
        frames.Append(stream.sliced(at, std::min(piece, stream.size() - at)));
        while (const std::optional<QByteArray> message = frames.Next()) {
            FuzzCheck(message->size() < MessageFrames::MaxMessageBytes && !message->contains('\0'),
                      "a message is within the limit and holds no zero byte");
            const std::optional<ProxyCommand> command = ProxyCommand::Parse(*message);
            if (command && !command->IsOff()) {
                FuzzCheck(!command->Host().isEmpty(), "a command that names a proxy names its host");
                const QByteArray again = ProxyCommand::Text(command->Host(), QString::number(command->Port()));
                const std::optional<ProxyCommand> reparsed = ProxyCommand::Parse(again);
                FuzzCheck(reparsed && reparsed->Host() == command->Host() && reparsed->Port() == command->Port(),
                          "a command written back parses the same");
            }
        }
        if (frames.IsBroken()) {
            return 0;
        }
    }
    return 0;
}
