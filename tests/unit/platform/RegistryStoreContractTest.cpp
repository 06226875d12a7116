/*
 * Holds FakeRegistryStore and LinuxRegistryStore to the same rules for keys, values and subkeys,
 * then checks what the Linux store leaves on disk. Each contract test runs once per StoreFactory
 * row, on a store that SetUp makes anew over its own temporary directory. The later tests build
 * LinuxRegistryStore directly, because they look into its files: Run values become autostart
 * entries, other keys go to a JSON file, and that file is left alone when it cannot be used. An
 * ordinary key has to be created before a value can be written to it.
 */
#include "fakes/FakeRegistryStore.h"
#include "platform/linux/LinuxRegistryStore.h"

#include "support/TempDir.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One row of the contract suite. The name ends up in the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct StoreFactory {
    const char* name;
    std::function<std::unique_ptr<IRegistryStore>(const QString& configHome)> make;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing row would be
// printed as raw bytes.
void PrintTo(const StoreFactory& factory, std::ostream* os)
{
    *os << factory.name;
}

class RegistryStoreContractTest : public testing::TestWithParam<StoreFactory>
{
protected:
    void SetUp() override { m_store = GetParam().make(m_dir.path()); }

    // Declared before the store, so the directory is removed only after the store is gone.
    TempDir m_dir;
    std::unique_ptr<IRegistryStore> m_store;
};

constexpr auto User = RegistryRoot::CurrentUser;

TEST_P(RegistryStoreContractTest, KeysAreCreatedWithTheirParentsAndCompareCaseInsensitively)
{
    EXPECT_FALSE(m_store->KeyExists(User, QStringLiteral("Software\\A")));
    // Only the deepest key is asked for; its parent has to appear with it, as the next check
    // shows.
    ASSERT_TRUE(m_store->CreateKey(User, QStringLiteral("Software\\A\\B")));
    EXPECT_TRUE(m_store->KeyExists(User, QStringLiteral("SOFTWARE\\a")));
    EXPECT_TRUE(m_store->KeyExists(User, QStringLiteral("software\\a\\b")));
    // The two roots are separate trees: a key made for the user does not show up under
    // LocalMachine.
    EXPECT_FALSE(m_store->KeyExists(RegistryRoot::LocalMachine, QStringLiteral("Software\\A")));
    // Empty path parts are refused, whether a leading backslash makes them or, as in the next
    // line, a doubled one.
    EXPECT_FALSE(m_store->CreateKey(User, QStringLiteral("\\Leading")));
    EXPECT_FALSE(m_store->CreateKey(User, QStringLiteral("Empty\\\\Part")));
}

TEST_P(RegistryStoreContractTest, ValuesKeepTheirTypes)
{
    const QString key = QStringLiteral("Software\\Values");
    // Writing does not create the key: with no key there yet, the write reports false.
    EXPECT_FALSE(m_store->WriteValue(User, key, QStringLiteral("v"), { RegistryType::String, QStringLiteral("x"), 0 }));
    ASSERT_TRUE(m_store->CreateKey(User, key));
    ASSERT_TRUE(
        m_store->WriteValue(User, key, QStringLiteral("Text"), { RegistryType::String, QStringLiteral("ü x"), 0 }));
    // The largest 32-bit number, 4294967295, shows that storage keeps it unsigned; a signed 32-bit
    // step would give back -1.
    ASSERT_TRUE(m_store->WriteValue(User, key, QStringLiteral("Number"), { RegistryType::DWord, {}, 0xFFFFFFFFu }));

    const auto text = m_store->ReadValue(User, key, QStringLiteral("TEXT"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, RegistryType::String);
    EXPECT_EQ(text->text, QStringLiteral("ü x"));
    const auto number = m_store->ReadValue(User, key, QStringLiteral("number"));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->type, RegistryType::DWord);
    EXPECT_EQ(number->number, 0xFFFFFFFFu);

    // Value names ignore case as well, so deleting "text" removes "Text". A second delete reports
    // false, just as it does for a key that does not exist.
    EXPECT_TRUE(m_store->DeleteValue(User, key, QStringLiteral("text")));
    EXPECT_FALSE(m_store->ReadValue(User, key, QStringLiteral("Text")));
    EXPECT_FALSE(m_store->DeleteValue(User, key, QStringLiteral("Text")));
    EXPECT_FALSE(m_store->DeleteValue(User, QStringLiteral("Software\\Missing"), QStringLiteral("Number")));
}

TEST_P(RegistryStoreContractTest, SubkeysAreTheDirectChildren)
{
    // A missing key gives an empty optional, while an existing key without children gives an empty
    // list, as for "Two" at the end.
    EXPECT_FALSE(m_store->ListSubkeys(User, QStringLiteral("Software")));
    m_store->CreateKey(User, QStringLiteral("Software\\One\\Deep"));
    m_store->CreateKey(User, QStringLiteral("Software\\Two"));
    auto names = m_store->ListSubkeys(User, QStringLiteral("software"));
    ASSERT_TRUE(names);
    // The contract promises no order for the names, so they are sorted before the comparison.
    names->sort();
    EXPECT_EQ(*names, (QStringList { QStringLiteral("One"), QStringLiteral("Two") }));
    EXPECT_EQ(m_store->ListSubkeys(User, QStringLiteral("Software\\Two")), QStringList());
}

TEST_P(RegistryStoreContractTest, TheRunKeyCanAlwaysBeOpened)
{
    const QString run = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    // Creating the Run key has to succeed in both stores, even though the Linux one keeps its
    // values outside the ordinary store file.
    ASSERT_TRUE(m_store->CreateKey(User, run));
    ASSERT_TRUE(m_store->WriteValue(
        User, run, QStringLiteral("Sarvelo"), { RegistryType::String, QStringLiteral("/x/y -AutoStart"), 0 }));
    const auto value = m_store->ReadValue(User, run, QStringLiteral("Sarvelo"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, QStringLiteral("/x/y -AutoStart"));
    EXPECT_TRUE(m_store->DeleteValue(User, run, QStringLiteral("Sarvelo")));
    EXPECT_FALSE(m_store->ReadValue(User, run, QStringLiteral("Sarvelo")));
}

// Each factory returns its own store type, which std::function converts to a pointer to the
// interface. The fake has no use for the directory and ignores it.
INSTANTIATE_TEST_SUITE_P(
    Stores,
    RegistryStoreContractTest,
    testing::Values(StoreFactory { "Fake", [](const QString&) { return std::make_unique<FakeRegistryStore>(); } },
                    StoreFactory { "Linux",
                                   [](const QString& home) { return std::make_unique<LinuxRegistryStore>(home); } }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinuxRegistryStoreTest, RunValuesAreAutostartEntries)
{
    TempDir home;
    LinuxRegistryStore store(home.path());
    const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // No CreateKey comes first: the Linux store takes values for the Run key at once, unlike for
    // ordinary keys.
    ASSERT_TRUE(store.WriteValue(User,
                                 run,
                                 QStringLiteral("Sarvelo"),
                                 { RegistryType::String, QStringLiteral("/opt/svo/sarvelo -AutoStart"), 0 }));

    // The value's name becomes the file name and its text the Exec line, so "Sarvelo" is found in
    // autostart/Sarvelo.desktop.
    const QString entry = QString::fromUtf8(home.read("autostart/Sarvelo.desktop"));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/opt/svo/sarvelo -AutoStart\n")));
    EXPECT_FALSE(home.exists("sarvelo-vezedevu/registry.json")) << "the Run key lives in the autostart folder";

    // Another process sees the same values.
    EXPECT_EQ(LinuxRegistryStore(home.path()).ReadValue(User, run, QStringLiteral("Sarvelo"))->text,
              QStringLiteral("/opt/svo/sarvelo -AutoStart"));

    // As the name becomes a file name, one that leads out of the autostart folder is refused. The
    // number below is refused too, as a Run value has to be text.
    EXPECT_FALSE(
        store.WriteValue(User, run, QStringLiteral("../escape"), { RegistryType::String, QStringLiteral("x"), 0 }));
    EXPECT_FALSE(store.WriteValue(User, run, QStringLiteral("Number"), { RegistryType::DWord, {}, 1 }));
}

TEST(LinuxRegistryStoreTest, OrdinaryKeysPersistInTheStoreFile)
{
    TempDir home;
    {
        // The inner scope ends the first store before the second one opens, so the value can only
        // come from the file.
        LinuxRegistryStore store(home.path());
        store.CreateKey(User, QStringLiteral("Software\\Persist"));
        store.WriteValue(User,
                         QStringLiteral("Software\\Persist"),
                         QStringLiteral("v"),
                         { RegistryType::String, QStringLiteral("kept"), 0 });
    }
    EXPECT_TRUE(home.exists("sarvelo-vezedevu/registry.json"));
    LinuxRegistryStore again(home.path());
    EXPECT_EQ(again.ReadValue(User, QStringLiteral("software\\persist"), QStringLiteral("V"))->text,
              QStringLiteral("kept"));
}

TEST(LinuxRegistryStoreTest, AFileThatHoldsNoJsonObjectIsNeverReplaced)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool writable;
    };
    // An empty file counts as a new store, but content that is no complete object blocks writing.
    // The raw strings keep both backslashes, which JSON then reads as one. The padded row is a
    // valid object whose 1048576 filler bytes alone reach 1 MiB, so the text around them takes it
    // over the limit.
    const std::vector<Case> cases {
        { "cut short", R"({"HKEY_CURRENT_USER": {"Software\\Kept": {)", false },
        { "an array", "[1, 2]", false },
        { "not JSON", "HKEY_CURRENT_USER\\Software\\Kept", false },
        { "an object over 1 MiB", R"({"HKEY_CURRENT_USER": {}, "pad": ")" + QByteArray(1 << 20, 'x') + "\"}", false },
        { "empty", "", true },
        { "an object", R"({"HKEY_CURRENT_USER": {"Software\\Kept": {}}})", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        ASSERT_TRUE(home.write("sarvelo-vezedevu/registry.json", c.content));
        LinuxRegistryStore store(home.path());
        // True for the last row only: "cut short" also contains "Kept" but cannot be read, and the
        // empty file has no such key.
        EXPECT_EQ(store.KeyExists(User, QStringLiteral("Software\\Kept")), c.content.contains("Kept") && c.writable);
        EXPECT_EQ(store.CreateKey(User, QStringLiteral("Software\\New")), c.writable);
        if (!c.writable) {
            // The refused CreateKey must leave the bytes as they were, so that the user's content
            // is not lost.
            EXPECT_EQ(home.read("sarvelo-vezedevu/registry.json"), c.content);
        }
    }
}

} // namespace
