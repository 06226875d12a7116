/*
 * Checks ZipReader against prepared archives and a temporary folder. The usual path is Open,
 * SetBaseDir, then GetEntry and Extract for each index, with the entry's reported name passed on
 * to Extract. What lands on disk is compared with what the archive declares: names, contents,
 * sizes, times and attributes. Much of it concerns staying below the base folder, whatever name or
 * link is met, and leaving no file behind when an entry is refused.
 */
#include "app/ZipReader.h"

#include "support/TempDir.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

QString fixture(const char* name)
{
    // SVO_TEST_DATA_DIR has to be a string literal, because it is joined with "/zip/" while
    // compiling.
    return QStringLiteral(SVO_TEST_DATA_DIR "/zip/") + QLatin1String(name);
}

// Windows file times count units of 100 ns from 1601: ten million to the second, with the Unix
// epoch at 116444736000000000.
constexpr uint64_t fileTime(int64_t unixSeconds)
{
    return static_cast<uint64_t>(unixSeconds * 10000000 + 116444736000000000LL);
}

// The inverse of fileTime; the division drops fractions of a second, so results compare with
// toSecsSinceEpoch().
int64_t unixSeconds(uint64_t fileTime)
{
    return (static_cast<int64_t>(fileTime) - 116444736000000000LL) / 10000000;
}

/** Everything below folder, folders included, links not followed, sorted and joined. */
std::string entriesBelow(const QString& folder)
{
    QStringList found;
    // Hidden and System bring in dot files and broken links, so that a stray file of these kinds
    // is listed too.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    // The iterator promises no order, so the names are sorted before they are compared with a
    // fixed text.
    found.sort();
    return found.join(QLatin1String(", ")).toStdString();
}

/** What the folder itself holds, to show that nothing was written beside the base folder. */
std::string entriesIn(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)
        .join(QLatin1String(", "))
        .toStdString();
}

/** The calling order of the program: every entry under the name GetEntry reports. */
std::vector<uint32_t> extractAll(ZipReader& reader, const QString& base)
{
    EXPECT_EQ(reader.SetBaseDir(base), ZipReader::Ok);
    std::vector<uint32_t> codes;
    for (int i = 0; i < reader.Entries(); ++i) {
        ZipEntry entry;
        // The result is not checked: where the name is refused, Extract is still called and its
        // code is recorded, which keeps one code per entry.
        reader.GetEntry(i, entry);
        codes.push_back(reader.Extract(i, entry.name));
    }
    return codes;
}

/** The DOS times of the fixtures only tell local from UTC under a zone that is not UTC. */
class LocalTimeZone final
{
public:
    // Both old values are read before the variable changes. Whether TZ was set is kept apart from
    // its text, because an empty TZ and an unset one are different things.
    explicit LocalTimeZone(const char* zone)
        : m_hadZone(qEnvironmentVariableIsSet("TZ"))
        , m_oldZone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take over the new zone; the destructor does the same after restoring
        // the old one.
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_hadZone) {
            qputenv("TZ", m_oldZone);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_hadZone;
    QByteArray m_oldZone;
};

TEST(ZipReaderTest, OpenRefusesWhatIsNoArchive)
{
    TempDir temp;
    ASSERT_TRUE(temp.write("empty.zip", {}));
    const std::vector<std::pair<const char*, QString>> cases {
        { "missing", temp.file("missing.zip") },
        { "plain text", fixture("notzip.zip") },
        { "empty file", temp.file("empty.zip") },
        { "folder", temp.path() },
        { "no path", QString() },
    };
    for (const auto& [label, path] : cases) {
        SCOPED_TRACE(label);
        uint32_t result = ZipReader::Corrupt;
        // A good archive is opened first, so result holds Ok and the CannotOpen expected below
        // must come from the refused call.
        ASSERT_NE(ZipReader::Open(fixture("methods.zip"), &result), nullptr);
        ASSERT_EQ(result, ZipReader::Ok);
        EXPECT_EQ(ZipReader::Open(path, &result), nullptr);
        EXPECT_EQ(result, ZipReader::CannotOpen);
    }
}

TEST(ZipReaderTest, OpenRefusesAnEndRecordWhoseDirectoryCannotLieBeforeIt)
{
    // libzip reads the real end record; a second one in the comment names another directory.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "directory of 4 GiB in a 139-byte file", "fake-end-4gib.zip" },
        { "directory running into its end record", "fake-end-overlap.zip" },
    };
    for (const auto& [label, name] : cases) {
        SCOPED_TRACE(label);
        // Starts out as Ok, so Corrupt must have been stored by Open.
        uint32_t result = ZipReader::Ok;
        EXPECT_EQ(ZipReader::Open(fixture(name), &result), nullptr);
        EXPECT_EQ(result, ZipReader::Corrupt);
    }
}

// One entry of names.zip: the name GetEntry gives and the path expected below the base folder. A
// trailing slash in the path stands for a folder.
struct NameCase {
    int index;
    QString reported;
    QString written;
};

// Found by GoogleTest through its name, so a failing parameter is printed as its entry name and
// not as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.reported.toStdString();
}

class ZipReaderNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(ZipReaderNameTest, ReportsTheCleanedNameAndWritesBelowTheBase)
{
    const NameCase& c = GetParam();
    TempDir temp;
    // The test does not create this folder; the reader has to.
    const QString base = temp.file("base");
    auto reader = ZipReader::Open(fixture("names.zip"));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->SetBaseDir(base), ZipReader::Ok);

    ZipEntry entry;
    ASSERT_EQ(reader->GetEntry(c.index, entry), ZipReader::Ok);
    EXPECT_EQ(entry.index, c.index);
    EXPECT_EQ(entry.name.toStdString(), c.reported.toStdString());

    EXPECT_EQ(reader->Extract(c.index, entry.name), ZipReader::Ok);
    // A name that climbed out of the base would leave something beside it.
    EXPECT_EQ(entriesIn(temp.path()), "base");
    if (c.written.endsWith(QLatin1Char('/'))) {
        EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + c.written).isDir());
    } else {
        // Each file in this archive holds "n" and its index, so the contents also prove that the
        // right entry was written.
        EXPECT_EQ(temp.read(QStringLiteral("base/") + c.written), QStringLiteral("n%1").arg(c.index).toUtf8());
    }
}

// The reported name may still hold ".." or backslashes, as entries 2 and 5 show. It is the path
// used for writing that is cleaned: parent steps are dropped and backslashes separate folders.
// Entry 14 is a folder.
INSTANTIATE_TEST_SUITE_P(Zip,
                         ZipReaderNameTest,
                         testing::Values(NameCase { 0, "x.txt", "x.txt" },
                                         NameCase { 1, "b.txt", "b.txt" },
                                         NameCase { 2, "../x.ovpn", "x.ovpn" },
                                         NameCase { 3, "..\\evil.txt", "evil.txt" },
                                         NameCase { 4, "abs.txt", "abs.txt" },
                                         NameCase { 5, "server\\share.txt", "server/share.txt" },
                                         NameCase { 6, "twice.txt", "twice.txt" },
                                         NameCase { 7, "../c.txt", "c.txt" },
                                         NameCase { 8, "y.txt", "y.txt" },
                                         NameCase { 9, "./dot/./f.txt", "dot/f.txt" },
                                         NameCase { 10, "win\\sub\\w.txt", "win/sub/w.txt" },
                                         NameCase { 11, "up\\two.txt", "up/two.txt" },
                                         NameCase { 12, "etc/z.txt", "etc/z.txt" },
                                         NameCase { 13,
                                                    QString::fromUtf8("\xc3\xbcn\xc3\xaf.txt"),
                                                    QString::fromUtf8("\xc3\xbcn\xc3\xaf.txt") },
                                         NameCase { 14, "dir/", "dir/" }));

TEST(ZipReaderTest, ExtractTakesAnyGivenNameRelativeToTheBase)
{
    TempDir temp;
    const QString base = temp.file("base");
    auto reader = ZipReader::Open(fixture("names.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(base);
    // An absolute path is rebuilt below the base without its leading slash, and a drive letter is
    // dropped. "a/../../../evil.txt" ends as evil.txt, with the surplus steps up ignored. Dots
    // within a name, as in "..evil..txt", are no parent step and stay.
    const std::vector<std::pair<QString, QString>> cases {
        { temp.file("outside.txt"), temp.file("outside.txt").mid(1) },
        { "../../evil.txt", "evil.txt" },
        { "C:\\Windows\\evil.txt", "Windows/evil.txt" },
        { "a/../../../evil.txt", "evil.txt" },
        { "..\\..\\evil.txt", "evil.txt" },
        { "a/./b/.\\evil.txt", "a/b/evil.txt" },
        { "..evil..txt", "..evil..txt" },
    };
    for (const auto& [given, written] : cases) {
        SCOPED_TRACE(given.toStdString());
        // The name belongs to the caller and need not match the archive; entry 0 supplies the
        // contents n0 each time.
        EXPECT_EQ(reader->Extract(0, given), ZipReader::Ok);
        EXPECT_EQ(temp.read(QStringLiteral("base/") + written), QByteArray("n0"));
        EXPECT_EQ(entriesIn(temp.path()), "base");
    }
}

TEST(ZipReaderTest, ExtractRefusesNamesThatLeaveNoFile)
{
    TempDir temp;
    auto reader = ZipReader::Open(fixture("names.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(temp.path());
    // Each of these has nothing left once parent steps, dots, separators and the drive are taken
    // away, so there is no file to write. The last one mixes both kinds of separator.
    for (const QString& given :
         { QString(), QStringLiteral(".."), QStringLiteral("/"), QStringLiteral("C:"), QStringLiteral("./..\\.") }) {
        SCOPED_TRACE(given.toStdString());
        EXPECT_EQ(reader->Extract(0, given), ZipReader::BadArgument);
    }
    EXPECT_EQ(entriesBelow(temp.path()), "");
}

TEST(ZipReaderTest, ExtractNeverFollowsLinksOutOfTheBase)
{
    TempDir temp;
    ASSERT_TRUE(temp.write("outside/target.txt", "keep"));
    ASSERT_TRUE(QDir().mkpath(temp.file("base")));
    // Two links lead outside: a folder on the way to a file, and the file's own name. They are
    // handled differently below.
    ASSERT_TRUE(QFile::link(temp.file("outside"), temp.file("base/folder")));
    ASSERT_TRUE(QFile::link(temp.file("outside/target.txt"), temp.file("base/file.txt")));
    auto reader = ZipReader::Open(fixture("names.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(temp.file("base"));

    // A link in the middle of the path is refused, as writing through it would land in the outside
    // folder.
    EXPECT_EQ(reader->Extract(0, "folder/evil.txt"), ZipReader::CannotOpen);
    // A link in the file's own place is replaced by a regular file, and its target stays
    // untouched.
    EXPECT_EQ(reader->Extract(0, "file.txt"), ZipReader::Ok);

    EXPECT_EQ(entriesBelow(temp.file("outside")), "target.txt");
    EXPECT_EQ(temp.read("outside/target.txt"), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(temp.file("base/file.txt")).isSymLink());
    EXPECT_EQ(temp.read("base/file.txt"), QByteArray("n0"));
}

TEST(ZipReaderTest, WholeArchiveStaysBelowTheBase)
{
    TempDir temp;
    auto reader = ZipReader::Open(fixture("names.zip"));
    ASSERT_NE(reader, nullptr);
    const std::vector<uint32_t> codes = extractAll(*reader, temp.file("base"));
    // One Ok for each of the 15 entries, including those whose names climb.
    EXPECT_EQ(codes, std::vector<uint32_t>(15, ZipReader::Ok));
    EXPECT_EQ(entriesIn(temp.path()), "base");
    // The folders on the way are listed as entries of their own. The name with an umlaut comes
    // last because the sorting goes by character code.
    EXPECT_EQ(entriesBelow(temp.file("base")),
              "abs.txt, b.txt, c.txt, dir, dot, dot/f.txt, etc, etc/z.txt, evil.txt, server, server/share.txt, "
              "twice.txt, up, up/two.txt, win, win/sub, win/sub/w.txt, x.ovpn, x.txt, y.txt, \xc3\xbcn\xc3\xaf.txt");
}

TEST(ZipReaderTest, NamesLongerThan259AreRefused)
{
    struct Case {
        int index;
        uint32_t code;
        qsizetype length;
    };
    // Entry 1 is refused and leaves an empty name. Extract is then given that empty name and
    // refuses it with the same code.
    const std::vector<Case> cases {
        { 0, ZipReader::Ok, 259 },
        { 1, ZipReader::BadArgument, 0 },
        { 2, ZipReader::Ok, 259 }, // the drive part does not count
    };
    TempDir temp;
    auto reader = ZipReader::Open(fixture("long.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(temp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ZipEntry entry;
        EXPECT_EQ(reader->GetEntry(c.index, entry), c.code);
        EXPECT_EQ(entry.name.size(), c.length);
        EXPECT_EQ(reader->Extract(c.index, entry.name), c.code);
        if (c.code == ZipReader::Ok) {
            EXPECT_TRUE(temp.exists(entry.name));
        }
    }
    // The limit holds for names given by the caller as well, here with one character too many.
    EXPECT_EQ(reader->Extract(0, QString(260, QLatin1Char('x'))), ZipReader::BadArgument);
    EXPECT_FALSE(temp.exists(QString(260, QLatin1Char('x'))));
}

TEST(ZipReaderTest, OneUnreadableEntryDoesNotStopTheOthers)
{
    struct Case {
        const char* name;
        uint32_t code;
        QByteArray content; // empty: nothing may be left behind
        uint32_t compressedSize;
        uint32_t uncompressedSize;
    };
    // 14 characters repeated 20 times give the 280 bytes declared in the table below.
    const QByteArray deflated = QByteArray("deflated data ").repeated(20);
    // In the order of the archive, since the position is used as the index. An encrypted entry, an
    // unsupported method and damaged data each give a code of their own, and readable entries
    // after them still come out.
    const std::vector<Case> cases {
        { "stored.txt", ZipReader::Ok, "stored data\n", 12, 12 },
        { "secret.txt", ZipReader::Encrypted, {}, 20, 280 },
        { "deflated.txt", ZipReader::Ok, deflated, 20, 280 },
        { "bzip2.txt", ZipReader::Corrupt, {}, 52, 11 },
        { "mismatch.txt", ZipReader::Corrupt, {}, 37, 37 },
        { "badcrc.txt", ZipReader::InflateFailed, {}, 19, 19 },
        { "badflate.txt", ZipReader::InflateFailed, {}, 20, 280 },
    };
    TempDir temp;
    auto reader = ZipReader::Open(fixture("methods.zip"));
    ASSERT_NE(reader, nullptr);
    const std::vector<uint32_t> codes = extractAll(*reader, temp.path());
    ASSERT_EQ(codes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ZipEntry entry;
        // A damaged or encrypted entry can still be listed with its sizes; it is the extraction
        // that fails.
        EXPECT_EQ(reader->GetEntry(static_cast<int>(i), entry), ZipReader::Ok);
        EXPECT_EQ(entry.name.toStdString(), c.name);
        EXPECT_EQ(entry.compressedSize, c.compressedSize);
        EXPECT_EQ(entry.uncompressedSize, c.uncompressedSize);
        EXPECT_EQ(codes[i], c.code);
        // A failed entry must leave no file at all, not even a partial one.
        EXPECT_EQ(temp.exists(c.name), !c.content.isEmpty());
        EXPECT_EQ(temp.read(c.name), c.content);
    }

    // All at once, as the program extracts: the same files, and the first failure.
    TempDir all;
    ASSERT_EQ(reader->SetBaseDir(all.path()), ZipReader::Ok);
    // ExtractAll goes on after a failure and returns the first one. That is secret.txt at index 1,
    // ahead of the Corrupt and InflateFailed entries.
    EXPECT_EQ(reader->ExtractAll(), ZipReader::Encrypted);
    EXPECT_EQ(entriesBelow(all.path()), entriesBelow(temp.path()));
}

TEST(ZipReaderTest, DataThatInflateToAnotherSizeThanDeclaredAreRefused)
{
    // The CRC fits the data, so only the size tells: 1 MiB comes out of an entry that declares 10 bytes.
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t uncompressedSize;
    };
    // Too much data and too little are both refused; "exact\n" has the 6 bytes that its entry
    // declares.
    const std::vector<Case> cases {
        { "exact.txt", ZipReader::Ok, 6 },
        { "understated.txt", ZipReader::InflateFailed, 10 },
        { "overstated.txt", ZipReader::InflateFailed, 1000 },
    };
    TempDir temp;
    auto reader = ZipReader::Open(fixture("sizes.zip"));
    ASSERT_NE(reader, nullptr);
    const std::vector<uint32_t> codes = extractAll(*reader, temp.path());
    ASSERT_EQ(codes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ZipEntry entry;
        ASSERT_EQ(reader->GetEntry(static_cast<int>(i), entry), ZipReader::Ok);
        EXPECT_EQ(entry.uncompressedSize, c.uncompressedSize);
        EXPECT_EQ(codes[i], c.code);
        // An entry of the wrong size leaves nothing on disk, although part of its data could be
        // inflated.
        EXPECT_EQ(temp.exists(c.name), c.code == ZipReader::Ok);
    }
    EXPECT_EQ(temp.read("exact.txt"), QByteArray("exact\n"));
}

TEST(ZipReaderTest, UnixTimesReplaceOnlyTheDosTimesTheyCarry)
{
    // Three hours east of UTC, no daylight saving time.
    const LocalTimeZone zone("XST-3");
    // DOS times are local and carry no zone. 1577934246 is 03:04:06 read as UTC, and three hours
    // earlier is the moment it means in this zone.
    const uint64_t dos = fileTime(1577934246 - 3 * 3600); // 2020-01-02 03:04:06 local
    const uint64_t newYear = fileTime(1577836798 - 3 * 3600); // 2019-12-31 23:59:58 local
    const uint64_t modified = fileTime(1623758400);
    const uint64_t accessed = fileTime(1600000000);
    const uint64_t created = fileTime(1500000000);
    struct Case {
        const char* name;
        uint64_t creation;
        uint64_t access;
        uint64_t write;
    };
    // The three times are replaced one by one: an extended time takes the place of its DOS
    // counterpart, and the DOS time fills in for those the entry does not carry.
    const std::vector<Case> cases {
        { "ut-mtime.txt", dos, dos, modified },
        { "dos-only.txt", newYear, newYear, newYear },
        { "ut-atime.txt", dos, accessed, dos },
        { "ut-all.txt", created, accessed, modified }, // the central copy holds the modification time only
    };
    TempDir temp;
    auto reader = ZipReader::Open(fixture("times.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(temp.path());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ZipEntry entry;
        ASSERT_EQ(reader->GetEntry(static_cast<int>(i), entry), ZipReader::Ok);
        EXPECT_EQ(entry.name.toStdString(), c.name);
        EXPECT_EQ(entry.creationTime, c.creation);
        EXPECT_EQ(entry.lastAccessTime, c.access);
        EXPECT_EQ(entry.lastWriteTime, c.write);

        ASSERT_EQ(reader->Extract(static_cast<int>(i), entry.name), ZipReader::Ok);
        const QFileInfo written(temp.file(c.name));
        // Extraction also puts the modification and access times on the written file. They are
        // compared in whole seconds.
        EXPECT_EQ(written.lastModified().toSecsSinceEpoch(), unixSeconds(c.write));
        EXPECT_EQ(written.fileTime(QFileDevice::FileAccessTime).toSecsSinceEpoch(), unixSeconds(c.access));
    }
}

TEST(ZipReaderTest, AttributesFollowTheHostSystem)
{
    struct Case {
        const char* name;
        uint32_t attributes;
    };
    // Entries from DOS-like hosts give their stored attribute bits, while Unix ones are derived
    // from the mode: no write permission becomes ReadOnly, and Archive is added, even for a
    // folder.
    const std::vector<Case> cases {
        { "dos-hidden-ro.txt", ZipEntry::Archive | ZipEntry::Hidden | ZipEntry::ReadOnly },
        { "dos-dir/", ZipEntry::Directory },
        { "unix-ro.txt", ZipEntry::Archive | ZipEntry::ReadOnly },
        { "unix-rw.txt", ZipEntry::Archive },
        { "unix-dir/", ZipEntry::Archive | ZipEntry::Directory },
        { "ntfs-system.txt", ZipEntry::Archive | ZipEntry::ReadOnly }, // read as a Unix mode
        { "vfat-system.txt", ZipEntry::Archive | ZipEntry::System },
        { "mac-hidden.txt", ZipEntry::Hidden },
        { "link", ZipEntry::Archive },
    };
    TempDir temp;
    auto reader = ZipReader::Open(fixture("attributes.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(temp.path());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ZipEntry entry;
        ASSERT_EQ(reader->GetEntry(static_cast<int>(i), entry), ZipReader::Ok);
        EXPECT_EQ(entry.name.toStdString(), c.name);
        EXPECT_EQ(entry.attributes, c.attributes);

        ASSERT_EQ(reader->Extract(static_cast<int>(i), entry.name), ZipReader::Ok);
        const QFileInfo written(temp.file(c.name));
        // Applies to the "link" entry above all: a link in the archive is not recreated as one.
        EXPECT_FALSE(written.isSymLink());
        EXPECT_EQ(written.isDir(), (c.attributes & ZipEntry::Directory) != 0);
        // Left out for folders, where ReadOnly is not compared with the permissions.
        if (!written.isDir()) {
            const bool writable =
                written.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
            EXPECT_EQ(writable, !(c.attributes & ZipEntry::ReadOnly));
        }
    }
    // The entry is written as a regular file whose contents are the link's target.
    EXPECT_EQ(temp.read("link"), QByteArray("unix-rw.txt"));
}

TEST(ZipReaderTest, ExtractReplacesAnExistingReadOnlyFile)
{
    TempDir temp;
    // Longer than the new contents, so a file overwritten in place without being cut would show
    // its old tail.
    ASSERT_TRUE(temp.write("stored.txt", "an older and longer file"));
    ASSERT_TRUE(QFile::setPermissions(temp.file("stored.txt"), QFileDevice::ReadOwner));
    auto reader = ZipReader::Open(fixture("methods.zip"));
    ASSERT_NE(reader, nullptr);
    reader->SetBaseDir(temp.path());
    EXPECT_EQ(reader->Extract(0, "stored.txt"), ZipReader::Ok);
    EXPECT_EQ(temp.read("stored.txt"), QByteArray("stored data\n"));
}

TEST(ZipReaderTest, BaseFolderIsTheCurrentFolderUntilSet)
{
    TempDir temp;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    auto reader = ZipReader::Open(fixture("methods.zip"));
    // The current folder is changed back before anything is extracted, so current.txt can land in
    // the temporary folder only if Open had remembered it. It also comes before the check of the
    // reader, so a failed check does not leave the process in a folder that is about to go.
    ASSERT_TRUE(QDir::setCurrent(previous));
    ASSERT_NE(reader, nullptr);

    EXPECT_EQ(reader->Extract(0, "current.txt"), ZipReader::Ok);
    EXPECT_EQ(reader->SetBaseDir(temp.file("plain")), ZipReader::Ok);
    EXPECT_EQ(reader->Extract(0, "plain.txt"), ZipReader::Ok);
    // A base with a trailing slash works like the one without.
    EXPECT_EQ(reader->SetBaseDir(temp.file("slash/")), ZipReader::Ok);
    EXPECT_EQ(reader->Extract(0, "slash.txt"), ZipReader::Ok);
    // An empty base is refused and the previous one stays in force, which is why kept.txt ends up
    // in "slash".
    EXPECT_EQ(reader->SetBaseDir(QString()), ZipReader::BadArgument);
    EXPECT_EQ(reader->Extract(0, "kept.txt"), ZipReader::Ok);

    EXPECT_EQ(entriesBelow(temp.path()), "current.txt, plain, plain/plain.txt, slash, slash/kept.txt, slash/slash.txt");
}

TEST(ZipReaderTest, RefusesIndexesOutOfRangeAndWorkAfterClose)
{
    auto reader = ZipReader::Open(fixture("methods.zip"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Entries(), 7);

    TempDir temp;
    reader->SetBaseDir(temp.path());
    ZipEntry entry;
    // The calls are wrapped so that each runs inside the loop under its own label. With 7 entries
    // the valid indexes are 0 to 6, so -1 and 7 lie just outside.
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> calls {
        { "GetEntry(-1)", [&] { return reader->GetEntry(-1, entry); } },
        { "GetEntry(7)", [&] { return reader->GetEntry(7, entry); } },
        { "Extract(-1)", [&] { return reader->Extract(-1, "x"); } },
        { "Extract(7)", [&] { return reader->Extract(7, "x"); } },
    };
    for (const auto& [label, call] : calls) {
        SCOPED_TRACE(label);
        EXPECT_EQ(call(), ZipReader::BadArgument);
    }

    // Close succeeds once. From then on the reader counts no entries, and the calls below report
    // NotOpened, not BadArgument, even for index 0.
    EXPECT_EQ(reader->Close(), ZipReader::Ok);
    EXPECT_EQ(reader->Entries(), 0);
    EXPECT_EQ(reader->GetEntry(0, entry), ZipReader::NotOpened);
    EXPECT_EQ(reader->Extract(0, "x"), ZipReader::NotOpened);
    EXPECT_EQ(reader->Close(), ZipReader::NotOpened);
    EXPECT_EQ(entriesBelow(temp.path()), "");
}

} // namespace
