/*
 * Loads each input as settings.ini, saves it, and loads the saved file into a second manager,
 * whose values must equal those of the first. Both managers share one folder and one registry, so
 * whatever the first stores in either is there for the second.
 */
#include "app/SettingsManager.h"

#include "fakes/FakeRegistryStore.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

namespace {

const ProgramInfo Program { QStringLiteral("/opt/sarvelo/sarvelo"), QStringLiteral("1.0.0"), 1 };

QStringList valuesOf(const SettingsManager& settings)
{
    QStringList values;
    for (const SettingsManager::Key& key : SettingsManager::Keys()) {
        values << settings.ValueText(key);
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    if (!scratch.write(QStringLiteral("settings.ini"),
                       QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
        // Without the file the checks would run on something other than this input, so a failed
        // write stops the run.
        std::abort();
    }
    FakeRegistryStore registry;
    SettingsManager first(scratch.path(), SecretScrambler(), registry, Program);
    first.Load();
    FuzzCheck(first.Save(), "the settings are written back");

    // What the program read at one start it reads again at the next.
    SettingsManager second(scratch.path(), SecretScrambler(), registry, Program);
    second.Load();
    FuzzCheck(valuesOf(second) == valuesOf(first), "a setting keeps its value from one start to the next");
    FuzzCheck(scratch.entries() == QStringList { "settings.ini" }, "nothing is written beside the settings");
    return 0;
}
