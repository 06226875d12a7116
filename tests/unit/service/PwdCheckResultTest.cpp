/*
 * Runs ParsePwdCheckResponse over a table of raw answers, some with headers, and compares the
 * three values it takes from between their markers. A value that cannot be read leaves its
 * default: not valid, an empty version, build 0. The fields are independent, so an answer may give
 * a build without being valid.
 */
#include "service/PwdCheckResult.h"

#include <gtest/gtest.h>

namespace {

struct AnswerCase {
    const char* name;
    QByteArray answer;
    bool valid;
    QString version;
    int32_t build;
};

TEST(PwdCheckResultTest, MarkersAnywhereInTheAnswer)
{
    const QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
    // The rows without an opening marker hold a value just where a failed search would lead. A
    // position of -1 plus the 18 characters of the validity marker gives 17, and "valid" starts at
    // 17 in that row; the version row would yield 4.10.0 and the build row 2999 in the same way.
    const std::vector<AnswerCase> cases {
        { "complete",
          headers
              + "<html><PasswordValidity>valid</PasswordValidity><CurrentPortableVersion>1.4.2</CurrentPortableVersion>"
                "<CurrentPortableBuild>22</CurrentPortableBuild></html>",
          true,
          QStringLiteral("1.4.2"),
          22 },
        { "only validity", "<PasswordValidity>valid</PasswordValidity>", true, QString(), 0 },
        { "capital V", "<PasswordValidity>Valid</PasswordValidity>", false, QString(), 0 },
        { "blanks around", "<PasswordValidity> valid </PasswordValidity>", false, QString(), 0 },
        { "invalid", "<PasswordValidity>invalid</PasswordValidity>", false, QString(), 0 },
        { "closing first", "</PasswordValidity>valid<PasswordValidity>", false, QString(), 0 },
        { "no markers", headers + "<html>Not Found</html>", false, QString(), 0 },
        { "empty", QByteArray(), false, QString(), 0 },
        { "in a header", "X-Check: <PasswordValidity>valid</PasswordValidity>\r\n\r\n", true, QString(), 0 },
        { "build with text", "<CurrentPortableBuild> 31abc</CurrentPortableBuild>", false, QString(), 31 },
        { "build not numeric", "<CurrentPortableBuild>abc</CurrentPortableBuild>", false, QString(), 0 },
        { "unclosed version", "<CurrentPortableVersion>1.2", false, QString(), 0 },
        // Without its opening marker a value is not there, whatever stands before the closing one.
        { "no opening validity marker", "<html><head>xxxxxvalid</PasswordValidity>", false, QString(), 0 },
        { "no opening version marker", "123456789012345678901234.10.0</CurrentPortableVersion>", false, QString(), 0 },
        { "no opening build marker", "1234567890123456789012999</CurrentPortableBuild>", false, QString(), 0 },
        { "first pair counts",
          "<PasswordValidity>x</PasswordValidity><PasswordValidity>valid</PasswordValidity>",
          false,
          QString(),
          0 },
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PwdCheckResult result = ParsePwdCheckResponse(c.answer);
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.version, c.version);
        // Digits are read after leading blanks and up to the first other character, so " 31abc"
        // gives 31 and "abc" gives 0.
        EXPECT_EQ(result.build, c.build);
    }
}

} // namespace
