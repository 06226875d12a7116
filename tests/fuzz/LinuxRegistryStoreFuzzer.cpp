#include "platform/linux/LinuxRegistryStore.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

struct Root {
    RegistryRoot root;
    const char* name;
};

const Root Roots[] = {
    { RegistryRoot::CurrentUser, "HKEY_CURRENT_USER" },
    { RegistryRoot::LocalMachine, "HKEY_LOCAL_MACHINE" },
    { RegistryRoot::Users, "HKEY_USERS" },
    { RegistryRoot::ClassesRoot, "HKEY_CLASSES_ROOT" },
    { RegistryRoot::CurrentConfig, "HKEY_CURRENT_CONFIG" },
};

// Enough of the file's own keys and values to reach every path of the store in a few calls.
constexpr qsizetype MaxNames = 4;

bool operator==(const RegistryValue& a, const RegistryValue& b)
{
    return a.type == b.type && a.text == b.text && a.number == b.number;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString configHome = scratch.file(QStringLiteral("config"));
    LinuxRegistryStore store(configHome);
    if (!scratch.write(QStringLiteral("config/sarvelo-vezedevu/registry.json"), content)) {
        std::abort();
    }

    const QJsonDocument parsed = QJsonDocument::fromJson(content);
    for (const Root& root : Roots) {
        const QJsonObject keys = parsed.object().value(QLatin1String(root.name)).toObject();
        QStringList paths = keys.keys().mid(0, MaxNames);
        if (root.root == RegistryRoot::CurrentUser) {
            // A key of the program's own, written whatever the file holds.
            store.CreateKey(root.root, QStringLiteral("Software\\Sarvelo"));
            paths << QStringLiteral("Software\\Sarvelo");
        }
        for (const QString& path : paths) {
            store.KeyExists(root.root, path);
            store.ListSubkeys(root.root, path);
            const QStringList names = keys.value(path).toObject().keys().mid(0, MaxNames);
            for (const QString& name : names) {
                store.ReadValue(root.root, path, name);
            }
            const RegistryValue written[] = { { RegistryType::String, QStringLiteral("text \u00fc"), 0 },
                                              { RegistryType::DWord, {}, 0xFFFFFFFFu } };
            for (const RegistryValue& value : written) {
                const QString name = names.value(0, QStringLiteral("fuzz"));
                if (store.WriteValue(root.root, path, name, value)) {
                    const auto read = store.ReadValue(root.root, path, name);
                    FuzzCheck(read && *read == value, "a written value reads back as it was written");
                }
            }
            if (!names.isEmpty()) {
                store.DeleteValue(root.root, path, names.first());
            }
            store.CreateKey(root.root, path + QStringLiteral("\\Sub"));
        }
    }
    // An empty file holds nothing to lose; anything else that is no JSON object may be the user's only copy.
    FuzzCheck(content.isEmpty() || parsed.isObject()
                  || scratch.read(QStringLiteral("config/sarvelo-vezedevu/registry.json")) == content,
              "a file that is no JSON object is never replaced");
    // The Run key's values are autostart entries; the file may name that key too.
    const QStringList besideStore = QDir(configHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    FuzzCheck(besideStore == QStringList { "sarvelo-vezedevu" }
                  || besideStore == QStringList { "autostart", "sarvelo-vezedevu" },
              "nothing is written beside the store and the autostart folder");
    FuzzCheck(scratch.entries() == QStringList { QStringLiteral("config") }, "nothing is written beside the store");
    QDir(configHome).removeRecursively();
    return 0;
}
