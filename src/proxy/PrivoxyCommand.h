#pragma once

#include <QString>
#include <QStringList>

/**
 * How Privoxy is started on our folder. Debian confines the system's Privoxy with an AppArmor
 * profile that lets it read /etc/privoxy and little else, so where bubblewrap works Privoxy runs in
 * a private mount namespace in which our folder appears under /etc/privoxy: the profile stays as
 * it is, for the system's own Privoxy too. Privoxy is then the only child of the process started.
 */
class PrivoxyCommand final
{
public:
    /** Where the system's Privoxy may read, and where our folder appears in the private view. */
    static constexpr const char16_t* ViewRoot = u"/etc/privoxy";

    /** wrapper: bwrap, or empty to start Privoxy directly in the folder. */
    PrivoxyCommand(QString wrapper, QString executable, QString folder, QString templates);

    /**
     * bwrap when it is installed, the system's Privoxy folder exists and a private view of it
     * can start this executable here (asked once per executable); empty otherwise.
     */
    static QString FindWrapper(const QString& executable);

    bool Wrapped() const { return !m_wrapper.isEmpty(); }
    QString Program() const { return Wrapped() ? m_wrapper : m_executable; }
    QStringList Arguments(const QStringList& privoxyArguments) const;
    /** Our folder as Privoxy sees it, and as its working folder reads from outside. */
    QString FolderAsSeen() const { return Wrapped() ? InView(m_folder) : m_folder; }
    /** Where a folder appears in the private view. */
    static QString InView(const QString& folder);

private:
    /** What the view holds: the system read-only, an empty /etc/privoxy, and what is added to it. */
    static QStringList viewArguments(const QString& templates);

    QString m_wrapper;
    QString m_executable;
    QString m_folder;
    QString m_templates;
};
