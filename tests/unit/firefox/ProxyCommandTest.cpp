/*
 * Checks how ProxyCommand reads a command text into a host and a port, or refuses it. One table
 * holds the accepted and the refused texts; the loop first compares whether there is a result at
 * all, and then looks at its parts.
 */
#include "firefox/channel/ProxyCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct CommandCase {
    const char* name;
    QByteArray text;
    /** Nothing: refused. */
    std::optional<std::pair<QString, quint16>> expected;
};

TEST(ProxyCommandTest, ParsesTheClientsCommands)
{
    // The port follows the last colon, so "SvoCommand:::1:8318" gives "::1" and 8318. Port 0 means
    // no proxy, and the host is then dropped even if one was written. Ports are judged as text
    // too: "000080" would be 80 but has six digits. The longest text accepted is 99 bytes: 11 for
    // the prefix, 83 for the host, 5 for ":8318"; one more "a" is refused.
    const std::vector<CommandCase> cases = {
        { "the local proxy", "SvoCommand:127.0.0.1:8318", std::pair { QStringLiteral("127.0.0.1"), quint16(8318) } },
        { "no proxy", "SvoCommand:127.0.0.1:0", std::pair { QString(), quint16(0) } },
        { "no proxy needs no host", "SvoCommand::0", std::pair { QString(), quint16(0) } },
        { "a host name",
          "SvoCommand:proxy.example-1.test:3128",
          std::pair { QStringLiteral("proxy.example-1.test"), quint16(3128) } },
        { "an IPv6 address", "SvoCommand:::1:8318", std::pair { QStringLiteral("::1"), quint16(8318) } },
        { "an address after a no-break space", "SvoCommand:\xa0::1:8318", std::nullopt },
        { "an address after a blank", "SvoCommand: 127.0.0.1:8318", std::nullopt },
        { "the highest port", "SvoCommand:127.0.0.1:65535", std::pair { QStringLiteral("127.0.0.1"), quint16(65535) } },
        { "a port too high", "SvoCommand:127.0.0.1:65536", std::nullopt },
        { "a port of six digits", "SvoCommand:127.0.0.1:000080", std::nullopt },
        { "a signed port", "SvoCommand:127.0.0.1:+80", std::nullopt },
        { "no port", "SvoCommand:127.0.0.1:", std::nullopt },
        { "no colon", "SvoCommand:127.0.0.1", std::nullopt },
        { "no host", "SvoCommand::8318", std::nullopt },
        { "a host with other characters", "SvoCommand:a b\";x:8318", std::nullopt },
        { "another prefix", "svocommand:127.0.0.1:8318", std::nullopt },
        { "a line break after it", "SvoCommand:127.0.0.1:8318\n", std::nullopt },
        { "99 bytes", "SvoCommand:" + QByteArray(83, 'a') + ":8318", std::pair { QString(83, 'a'), quint16(8318) } },
        { "100 bytes", "SvoCommand:" + QByteArray(84, 'a') + ":8318", std::nullopt },
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProxyCommand> command = ProxyCommand::Parse(c.text);
        // An ASSERT, because the lines below read c.expected whenever there is a command; a
        // wrongly accepted text must end the test here.
        ASSERT_EQ(command.has_value(), c.expected.has_value());
        if (command) {
            EXPECT_EQ(command->Host(), c.expected->first);
            EXPECT_EQ(command->Port(), c.expected->second);
            EXPECT_EQ(command->IsOff(), c.expected->second == 0);
        }
    }
}

} // namespace
