#include "service/ServerList.h"

#include "app/HostKeyFiles.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

bool isListed(const ServerList& list, const ServerInfo* server)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetAt(i) == server) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    const QString keyFolder = scratch.file(QStringLiteral("sshhostkeys"));
    {
        ServerList list(keyFolder);
        list.Load(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

        const ServerInfo* first = list.GetAt(0);
        const ServerInfo* choices[] = { list.GetRandomServer(first),
                                        list.GetLowestPingServer(first),
                                        list.GetRandomServerByCountry(first ? first->country : QString(), first) };
        for (const ServerInfo* choice : choices) {
            FuzzCheck(first ? isListed(list, choice) : choice == nullptr, "a choice is a listed server or none");
        }
    }
    // The keys are written on a thread of their own: this input's writes end before its checks, and
    // none of them lands in the next input's.
    HostKeyFiles::Flush();

    // Every host key is a plain file in the host-key folder, and nothing lands beside it.
    FuzzCheck(scratch.entries() == QStringList { QStringLiteral("sshhostkeys") },
              "nothing is written beside the host-key folder");
    QDirIterator it(keyFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QFileInfo written(it.next());
        FuzzCheck(written.isFile() && !written.isSymLink(), "a host key is a plain file");
    }
    QDir(keyFolder).removeRecursively();
    return 0;
}
