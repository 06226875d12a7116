/*
 * Compares offered versions and builds with a fixed one through IsUpdateAvailable, number by
 * number rather than as text.
 */
#include "service/UpdateCheck.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* newest;
    int32_t build;
    bool available;
};

TEST(UpdateCheckTest, VersionsCompareByTheirDottedNumbers)
{
    // Our own version is 1.4.1, build 21.
    const std::vector<VersionCase> cases {
        { "1.4.2", 21, true },   { "1.4.1", 22, true },    { "1.4.1", 21, false }, { "1.10.0", 0, true },
        { "1.5", 0, true },      { "1.4", 99, false },     { "2.0.0", 0, true },   { "", 99, false },
        { "0.9.9", 99, false },  { "1.4.10", 0, true },    { "1.4.1a", 0, true },  { "1.4.0", 30, false },
        { "1.4.1.0", 22, true }, { "1.4.1.0", 21, false }, { "1.9", 0, true },     { "1.04.1", 22, true },
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::string(c.newest) + " build " + std::to_string(c.build));
        EXPECT_EQ(IsUpdateAvailable(QStringLiteral("1.4.1"), 21, QString::fromLatin1(c.newest), c.build), c.available);
    }
}

} // namespace
