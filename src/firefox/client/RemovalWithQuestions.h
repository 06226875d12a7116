#pragma once

#include "firefox/client/IFirefoxExtensionDialogs.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

/**
 * Removes files and folders with DirectoryRemover, asking about each read-only file through the
 * user-interface port. DirectoryRemover asks while it removes, but the port answers later, so the
 * read-only files are asked about first, in the order the remover meets them, and the remover
 * gets the answers. Cancel ends the whole removal.
 */
class RemovalWithQuestions final : public std::enable_shared_from_this<RemovalWithQuestions>
{
public:
    /** @param done runs once the removal has ended, whatever stayed */
    static void Start(IFirefoxExtensionDialogs& dialogs, QStringList paths, std::function<void()> done);

    RemovalWithQuestions(IFirefoxExtensionDialogs& dialogs, QStringList paths, std::function<void()> done);

private:
    void askNext();
    void removeAll();

    IFirefoxExtensionDialogs& m_dialogs;
    const QStringList m_paths;
    const std::function<void()> m_done;
    QStringList m_readOnly;
    std::deque<DirectoryRemover::Answer> m_answers;
};
