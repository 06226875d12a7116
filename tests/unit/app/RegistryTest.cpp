/*
 * Checks Registry, which reads and writes values below one current key, against an in-memory
 * store. The fixture first creates and selects the key. Tests then go through Registry, or write
 * to the store directly where they need a type or length that Registry is not asked to write.
 * Failures show as the caller's default, as false or as a log line.
 */
#include "app/Registry.h"

#include "app/Log.h"
#include "fakes/FakeRegistryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

const QString Key = QStringLiteral("Software\\Sarvelo\\Test");

class RegistryTest : public testing::Test
{
protected:
    // The second argument lets SetKey create the key; the store is still empty, and without it a
    // missing key is refused.
    void SetUp() override { ASSERT_TRUE(m_registry.SetKey(Key, true)); }

    // Declared first, because m_registry is constructed from it.
    FakeRegistryStore m_store;
    Registry m_registry { m_store };
};

TEST_F(RegistryTest, MissingValuesAndOtherTypesGiveTheDefault)
{
    EXPECT_EQ(m_registry.ReadText(QStringLiteral("missing"), QStringLiteral("default")), QStringLiteral("default"));
    EXPECT_EQ(m_registry.ReadNumber(QStringLiteral("missing"), 7u), 7u);
    // A kind of 0 means that there is no such value; 1 is a string and 4 a DWORD, as in the
    // Windows registry.
    EXPECT_EQ(m_registry.ValueKind(QStringLiteral("missing")), 0u);

    m_store.WriteValue(RegistryRoot::CurrentUser, Key, QStringLiteral("number"), { RegistryType::DWord, {}, 1 });
    // A number is not turned into text: reading it with ReadText gives the default, although the
    // value exists.
    EXPECT_EQ(m_registry.ReadText(QStringLiteral("number"), QStringLiteral("default")), QStringLiteral("default"));
    EXPECT_EQ(m_registry.ReadNumber(QStringLiteral("number"), 7u), 1u);
    EXPECT_EQ(m_registry.ValueKind(QStringLiteral("number")), 4u);

    m_store.WriteValue(RegistryRoot::CurrentUser,
                       Key,
                       QStringLiteral("expand"),
                       { RegistryType::ExpandString, QStringLiteral("%X%"), 0 });
    // An expandable string is returned as stored, with %X% left in place.
    EXPECT_EQ(m_registry.ReadText(QStringLiteral("expand"), QString()), QStringLiteral("%X%"));
}

TEST_F(RegistryTest, TextsUpTo254CharactersOnly)
{
    // 254 characters is the longest text that passes both ways. At 255 WriteText returns false and
    // leaves no value behind.
    const QString longest(254, QLatin1Char('a'));
    EXPECT_TRUE(m_registry.WriteText(QStringLiteral("v"), longest));
    EXPECT_EQ(m_registry.ReadText(QStringLiteral("v"), QStringLiteral("default")), longest);
    EXPECT_EQ(m_registry.ValueKind(QStringLiteral("v")), 1u);

    const QString tooLong(255, QLatin1Char('b'));
    EXPECT_FALSE(m_registry.WriteText(QStringLiteral("w"), tooLong));
    EXPECT_EQ(m_registry.ValueKind(QStringLiteral("w")), 0u);

    // Placed in the store past WriteText, to show that reading applies the same limit and gives
    // the default, not a shortened text.
    m_store.WriteValue(RegistryRoot::CurrentUser, Key, QStringLiteral("w"), { RegistryType::String, tooLong, 0 });
    EXPECT_EQ(m_registry.ReadText(QStringLiteral("w"), QStringLiteral("default")), QStringLiteral("default"));
}

TEST_F(RegistryTest, SetKeyOnAMissingKeyLogsAndKeepsTheCurrentKey)
{
    TempDir dir;
    Log log(dir.file("log.txt"), false, Log::DefaultMask);
    log.Open();
    Log::SetProcess(&log);

    EXPECT_FALSE(m_registry.SetKey(QStringLiteral("Software\\Missing"), false));
    EXPECT_EQ(m_registry.CurrentKey(), Key);
    // Code 2 is the Windows error for a file or key that is not found.
    EXPECT_TRUE(dir.read("log.txt").contains("CRegistry::SetKey RegOpenKeyEx failed key:Software\\Missing code: 2"));
    Log::SetProcess(nullptr);

    // An empty name is accepted even without permission to create, and clears the current key.
    EXPECT_TRUE(m_registry.SetKey(QString(), false));
    EXPECT_TRUE(m_registry.CurrentKey().isEmpty());
}

TEST_F(RegistryTest, RemoveAndListSubkeys)
{
    EXPECT_FALSE(m_registry.RemoveValue(QStringLiteral("missing")));
    m_registry.WriteText(QStringLiteral("v"), QStringLiteral("x"));
    // Written as "v" and removed as "V": value names ignore case.
    EXPECT_TRUE(m_registry.RemoveValue(QStringLiteral("V")));

    // The stale entry shows that ListSubkeys replaces the list and does not append to it.
    QStringList names { QStringLiteral("stale") };
    EXPECT_TRUE(m_registry.ListSubkeys(names));
    EXPECT_TRUE(names.isEmpty());

    m_store.CreateKey(RegistryRoot::CurrentUser, Key + QStringLiteral("\\One"));
    // Creates two levels, but the listing below names just the direct child "Two".
    m_store.CreateKey(RegistryRoot::CurrentUser, Key + QStringLiteral("\\Two\\Deeper"));
    EXPECT_TRUE(m_registry.ListSubkeys(names));
    // Sorted first, so the test does not depend on the order in which the store lists its keys.
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("One"), QStringLiteral("Two") }));
}

TEST_F(RegistryTest, OnlyThreeRootsCanBeSelected)
{
    EXPECT_TRUE(m_registry.SelectRoot(RegistryRoot::LocalMachine));
    EXPECT_TRUE(m_registry.SelectRoot(RegistryRoot::Users));
    // A refused root is reported by false; the roots that are accepted here are LocalMachine,
    // Users and CurrentUser.
    EXPECT_FALSE(m_registry.SelectRoot(RegistryRoot::ClassesRoot));
    EXPECT_FALSE(m_registry.SelectRoot(RegistryRoot::CurrentConfig));
    EXPECT_TRUE(m_registry.SelectRoot(RegistryRoot::CurrentUser));
    EXPECT_EQ(m_registry.ReadText(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
}

} // namespace
