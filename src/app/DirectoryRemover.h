#pragma once

#include <QString>

#include <functional>

/**
 * Removes a folder with everything in it, or a file. Symbolic links are removed, never
 * followed. A read-only file is deleted only when the question allows it.
 */
class DirectoryRemover final
{
public:
    enum class Answer {
        Yes,
        No, // leave this file
        Cancel, // end the whole removal
    };
    /** Asked for each read-only file; none: such files are made writable and deleted. */
    using Question = std::function<Answer(const QString& fileName)>;

    explicit DirectoryRemover(Question askAboutReadOnly = {});

    /** @return true when everything went or the user cancelled; false on a failure */
    bool Remove(const QString& path);
    bool MayDelete(const QString& file);

    QString ErrorText() const { return m_errorText; }
    int ErrorCode() const { return m_errorCode; }

private:
    // 0, or the errno of the first failure; -1 when the user cancelled.
    int removeItem(const QString& path);

    Question m_ask;
    QString m_errorText = QStringLiteral("No error");
    int m_errorCode = 0;
    bool m_aborted = false; // a file was left in place
    bool m_cancelled = false;
};
