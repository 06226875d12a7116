/*
 * Deletes paths in two phases: the constructor lists the read-only files and askNext asks about
 * them one by one, then removeAll deletes and feeds the collected answers to the remover.
 * m_answers serves both phases: while asking, its size is the index of the next question, and
 * while removing it is a queue emptied from the front. The listing and the remover must meet the
 * files in the same order, or an answer would go to another file.
 */
#include "firefox/client/RemovalWithQuestions.h"

#include "app/Log.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The read-only files below path, in the order DirectoryRemover meets them.
void collectReadOnly(const QString& path, QStringList& files)
{
    const QFileInfo info(path);
    // Links are not followed, so nothing outside the tree is asked about.
    if (info.isSymLink() || !info.exists()) {
        return;
    }
    if (!info.isDir()) {
        if (!(info.permissions() & QFileDevice::WriteOwner)) {
            files.append(path);
        }
        return;
    }
    for (const QFileInfo& entry :
         QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        collectReadOnly(entry.filePath(), files);
    }
}

} // namespace

void RemovalWithQuestions::Start(IFirefoxExtensionDialogs& dialogs, QStringList paths, std::function<void()> done)
{
    // askNext calls shared_from_this, so the object has to be owned by a shared_ptr before the
    // first question.
    std::make_shared<RemovalWithQuestions>(dialogs, std::move(paths), std::move(done))->askNext();
}

RemovalWithQuestions::RemovalWithQuestions(IFirefoxExtensionDialogs& dialogs,
                                           QStringList paths,
                                           std::function<void()> done)
    : m_dialogs(dialogs)
    , m_paths(std::move(paths))
    , m_done(std::move(done))
{
    for (const QString& path : m_paths) {
        collectReadOnly(path, m_readOnly);
    }
}

void RemovalWithQuestions::askNext()
{
    // Without read-only files both sizes are 0 and removal starts at once. With three files and
    // the answers Yes, Cancel, asking stops after the second.
    if (m_answers.size() == static_cast<size_t>(m_readOnly.size())
        || (!m_answers.empty() && m_answers.back() == DirectoryRemover::Answer::Cancel)) {
        return removeAll();
    }
    const QString file = m_readOnly[static_cast<qsizetype>(m_answers.size())];
    // The question holds this removal alive until it is answered.
    m_dialogs.AskDeleteReadOnly(QFileInfo(file).fileName(),
                                [self = shared_from_this()](DirectoryRemover::Answer answer) {
                                    self->m_answers.push_back(answer);
                                    self->askNext();
                                });
}

void RemovalWithQuestions::removeAll()
{
    bool cancelled = false;
    for (const QString& path : m_paths) {
        // exists() follows links and is false for a dangling one, so the link itself is tested too
        // and still gets removed.
        if (cancelled || (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())) {
            continue;
        }
        DirectoryRemover remover([this, &cancelled](const QString&) {
            // A file that turned read-only since the questions stays.
            const DirectoryRemover::Answer answer =
                m_answers.empty() ? DirectoryRemover::Answer::No : m_answers.front();
            if (!m_answers.empty()) {
                m_answers.pop_front();
            }
            // Kept outside the remover, so that the remaining paths are skipped as well and the
            // interrupted one is not logged as an error.
            cancelled = cancelled || answer == DirectoryRemover::Answer::Cancel;
            return answer;
        });
        if (remover.Remove(path) && !QFileInfo(path).exists()) {
            LogInfo(QStringLiteral("CFFExtInstallManager::OnUninstallFFext() deleting path:") + path);
        } else if (!cancelled) {
            LogError(QStringLiteral("%1 was not removed whole: %2").arg(path, remover.ErrorText()));
        }
    }
    m_done();
}
