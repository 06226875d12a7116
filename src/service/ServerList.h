#pragma once

#include "app/ServerInfo.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <map>
#include <random>
#include <utility>
#include <vector>

/**
 * The account's servers as the service lists them, with the country table, the flag picture
 * of each country present, and the servers' pinned SSH host keys, which it writes to the
 * host-key folder for the tunnel to check against.
 */
class ServerList final
{
public:
    static constexpr int UnknownFlag = 292;

    /** @param hostKeyFolder the folder of the host-key files, "sshhostkeys" in the working folder */
    explicit ServerList(QString hostKeyFolder);

    /** Empties the servers and flags; the host keys stay. */
    void Clear();
    /**
     * Appends every server of a deciphered list and writes the host-key files. An entry whose
     * addresses or ports are unusable is skipped, with a log line.
     */
    bool Load(const QByteArray& text);
    void Add(const ServerInfo& server);

    int GetCount() const;
    /** Valid until the next Clear. */
    ServerInfo* GetAt(int index);
    const ServerInfo* GetAt(int index) const;

    static bool GetCountryName(const QString& code, QString& name);
    /** A country's name as the windows show it: "Unknown" for a code without one. */
    static QString CountryName(const QString& code);
    /** @return the flag picture's resource number, or 0 when no server of that country is listed */
    int GetFlag(const QString& code) const;
    static int FlagResource(const QString& code);
    /** The country table in its order: code, name. */
    static const std::vector<std::pair<QString, QString>>& Countries();

    const std::map<QString, QString>& HostKeys() const { return m_hostKeys; }
    /** Country code -> flag picture, for every country of the list. */
    const std::map<QString, int>& Flags() const { return m_flags; }

    /** One line of the list. */
    struct ServerLine {
        ServerInfo server;
        QString hostKey; // everything after the eighth field
        QString fault; // why the entry cannot be used; empty when it can
    };
    static ServerLine ParseServerLine(const QString& line);

    /** A random server; not the same server as exclude when that can be avoided. */
    const ServerInfo* GetRandomServer(const ServerInfo* exclude);
    /** One of the measured servers with the lowest response time; a random one when none is measured. */
    const ServerInfo* GetLowestPingServer(const ServerInfo* exclude);
    /** A random server of the country; its only server even when it is the same as exclude. */
    const ServerInfo* GetRandomServerByCountry(const QString& country, const ServerInfo* exclude);

private:
    bool writeHostKeys() const;
    int randomIndex(size_t count);
    static void dropSameServer(std::vector<const ServerInfo*>& candidates, const ServerInfo& exclude);

    const QString m_hostKeyFolder;
    std::map<QString, QString> m_hostKeys; // destIp -> host-key text
    std::map<QString, int> m_flags; // country code -> flag resource
    std::deque<ServerInfo> m_servers; // a deque keeps records in place as servers are added
    std::mt19937 m_random { std::random_device {}() };
};
