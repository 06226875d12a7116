/*
 * Opens each input as an archive, extracts it, and then looks at the disk to see that whatever was
 * written stayed inside the base folder. The folders above the base are checked from the outermost
 * inwards, and removed at the end so that the next input starts without them.
 */
#include "app/ZipReader.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

QStringList entriesIn(const QString& folder)
{
    // Hidden and System bring in dot files and broken links, which a plain listing would leave
    // out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    // Two levels around the base folder, so that a name climbing out of it lands where it shows.
    const QString outer = scratch.file(QStringLiteral("outer"));
    const QString work = outer + QStringLiteral("/work");
    // Extracting ../x would put x in work, ../../x in outer, and ../../../x beside in.zip. Each of
    // these places is listed below.
    const QString base = work + QStringLiteral("/base");
    if (!scratch.write(QStringLiteral("in.zip"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)))
        || !QDir().mkpath(work)) {
        std::abort();
    }

    uint32_t result = ZipReader::Ok;
    if (auto reader = ZipReader::Open(scratch.file(QStringLiteral("in.zip")), &result)) {
        reader->SetBaseDir(base);
        for (int index = 0; index < reader->Entries(); ++index) {
            ZipEntry entry;
            if (reader->GetEntry(index, entry) == ZipReader::Ok) {
                FuzzCheck(entry.name.size() <= ZipReader::MaxNameLength, "reported names are at most 259 long");
            }
        }
        // As the program extracts: every entry under the name GetEntry reports.
        reader->ExtractAll();
        FuzzCheck(reader->Close() == ZipReader::Ok, "an open reader closes");
    } else {
        FuzzCheck(result == ZipReader::CannotOpen || result == ZipReader::Corrupt, "a refused archive says why");
    }

    FuzzCheck(scratch.entries() == QStringList { "in.zip", "outer" }, "nothing is written beside the archive");
    FuzzCheck(entriesIn(outer) == QStringList { "work" }, "nothing is written two levels above the base");
    const QStringList inWork = entriesIn(work);
    // Only work is made beforehand, so base is missing when nothing was extracted.
    FuzzCheck(inWork.isEmpty() || inWork == QStringList { "base" }, "nothing is written beside the base");
    QDirIterator it(
        base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo written(it.next());
        // isFile and isDir follow a link to its target, so links have to be ruled out separately.
        FuzzCheck(!written.isSymLink() && (written.isFile() || written.isDir()),
                  "extraction makes only files and folders");
    }
    QDir(outer).removeRecursively();
    return 0;
}
