/*
 * Turns the service's deciphered server list into records and picks servers from them. Load cuts
 * the text into lines, ParseServerLine splits and judges each one, and Add keeps the good ones
 * together with their country's flag; the host keys gathered on the way are stored once at the
 * end. The pick methods return pointers into the list itself, so a caller must fetch them anew
 * after Clear. Country names and flags come from fixed tables that need no loaded list.
 */
#include "service/ServerList.h"

#include "app/ControlCharacters.h"
#include "app/HostAddress.h"
#include "app/HostKeyFiles.h"
#include "app/IntegerText.h"
#include "app/KeyFolder.h"
#include "app/Log.h"

namespace {

// In characters, not bytes: a faulty line of any length adds at most this much of its text, before
// escaping, to the log.
constexpr qsizetype MaxLoggedLine = 200;

// A line ends at CR LF only; a lone CR or LF is an ordinary character.
QByteArray readListLine(const QByteArray& text, qsizetype& position)
{
    // For "a\r\nb" the first call returns "a" and moves position to 3, the second returns "b" and
    // moves it to 4, the size, which ends the loop in Load. A final CR LF therefore gives no extra
    // empty line.
    const qsizetype end = text.indexOf("\r\n", position);
    const qsizetype lineEnd = end < 0 ? text.size() : end;
    QByteArray line = text.mid(position, lineEnd - position);
    position = end < 0 ? text.size() : end + 2;
    return line;
}

// The list is outside input: its addresses go into file names, configuration files and requests.
QString entryFault(const ServerInfo& server, int32_t port, int32_t sshPort)
{
    // The tests run in order and the first fault is the one reported.
    if (!IsHostNameOrAddress(server.destIp)) {
        return QStringLiteral("its address is not a host name or an IP address");
    }
    if (!KeyFolder::IsHostKeyFileName(server.destIp)) {
        return QStringLiteral("its address is the name of one of the account's key files");
    }
    if (!IsHostNameOrAddress(server.remoteIp)) {
        return QStringLiteral("its proxy's address is not a host name or an IP address");
    }
    // The ports come as the full numbers read from the line, because the 16-bit fields in server
    // can no longer show an overflow.
    if (port < 0 || port > UINT16_MAX || sshPort < 0 || sshPort > UINT16_MAX) {
        return QStringLiteral("a port is out of range");
    }
    // An empty text means the entry can be used; Load relies on that.
    return {};
}

} // namespace

ServerList::ServerList(QString hostKeyFolder)
    : m_hostKeyFolder(std::move(hostKeyFolder))
{
}

const std::vector<std::pair<QString, QString>>& ServerList::Countries()
{
    // Not sorted by code: CH stands after HK. A lookup therefore has to walk the table. The United
    // Kingdom is listed as UK, so the ISO code GB finds nothing.
    static const std::vector<std::pair<QString, QString>> table {
        { QStringLiteral("AT"), QStringLiteral("Austria") },
        { QStringLiteral("AU"), QStringLiteral("Australia") },
        { QStringLiteral("BE"), QStringLiteral("Belgium") },
        { QStringLiteral("BR"), QStringLiteral("Brazil") },
        { QStringLiteral("CA"), QStringLiteral("Canada") },
        { QStringLiteral("CL"), QStringLiteral("Chile") },
        { QStringLiteral("CZ"), QStringLiteral("Czech Republic") },
        { QStringLiteral("DE"), QStringLiteral("Germany") },
        { QStringLiteral("DK"), QStringLiteral("Denmark") },
        { QStringLiteral("ES"), QStringLiteral("Spain") },
        { QStringLiteral("FI"), QStringLiteral("Finland") },
        { QStringLiteral("FR"), QStringLiteral("France") },
        { QStringLiteral("GR"), QStringLiteral("Greece") },
        { QStringLiteral("HK"), QStringLiteral("Hong Kong") },
        { QStringLiteral("CH"), QStringLiteral("Switzerland") },
        { QStringLiteral("IE"), QStringLiteral("Ireland") },
        { QStringLiteral("IL"), QStringLiteral("Israel") },
        { QStringLiteral("IN"), QStringLiteral("India") },
        { QStringLiteral("IS"), QStringLiteral("Iceland") },
        { QStringLiteral("IT"), QStringLiteral("Italy") },
        { QStringLiteral("JP"), QStringLiteral("Japan") },
        { QStringLiteral("KR"), QStringLiteral("South Korea") },
        { QStringLiteral("LU"), QStringLiteral("Luxembourg") },
        { QStringLiteral("MC"), QStringLiteral("Monaco") },
        { QStringLiteral("MT"), QStringLiteral("Malta") },
        { QStringLiteral("MX"), QStringLiteral("Mexico") },
        { QStringLiteral("MY"), QStringLiteral("Malaysia") },
        { QStringLiteral("NL"), QStringLiteral("Netherlands") },
        { QStringLiteral("NO"), QStringLiteral("Norway") },
        { QStringLiteral("NZ"), QStringLiteral("New Zealand") },
        { QStringLiteral("PA"), QStringLiteral("Panama") },
        { QStringLiteral("PH"), QStringLiteral("Philippines") },
        { QStringLiteral("PL"), QStringLiteral("Poland") },
        { QStringLiteral("PT"), QStringLiteral("Portugal") },
        { QStringLiteral("RU"), QStringLiteral("Russia") },
        { QStringLiteral("SE"), QStringLiteral("Sweden") },
        { QStringLiteral("SG"), QStringLiteral("Singapore") },
        { QStringLiteral("SK"), QStringLiteral("Slovakia") },
        { QStringLiteral("TH"), QStringLiteral("Thailand") },
        { QStringLiteral("UK"), QStringLiteral("United Kingdom") },
        { QStringLiteral("US"), QStringLiteral("United States") },
        { QStringLiteral("ZA"), QStringLiteral("South Africa") },
    };
    return table;
}

// The code must match exactly, letter case included. Without a match name keeps what the caller
// put there.
bool ServerList::GetCountryName(const QString& code, QString& name)
{
    for (const auto& [tableCode, tableName] : Countries()) {
        if (tableCode == code) {
            name = tableName;
            return true;
        }
    }
    return false;
}

QString ServerList::CountryName(const QString& code)
{
    QString name;
    return GetCountryName(code, name) ? name : QStringLiteral("Unknown");
}

int ServerList::FlagResource(const QString& code)
{
    // Separate from Countries, so a new country needs an entry in both tables. A code may have a
    // name there and no flag here, as IN does, and then gets UnknownFlag.
    static const std::map<QString, int> flags {
        { QStringLiteral("AT"), 293 }, { QStringLiteral("AU"), 287 }, { QStringLiteral("BE"), 275 },
        { QStringLiteral("BR"), 273 }, { QStringLiteral("CA"), 288 }, { QStringLiteral("CL"), 272 },
        { QStringLiteral("CZ"), 283 }, { QStringLiteral("DE"), 290 }, { QStringLiteral("DK"), 279 },
        { QStringLiteral("ES"), 271 }, { QStringLiteral("FI"), 291 }, { QStringLiteral("FR"), 277 },
        { QStringLiteral("GR"), 280 }, { QStringLiteral("HK"), 270 }, { QStringLiteral("CH"), 289 },
        { QStringLiteral("IE"), 281 }, { QStringLiteral("IL"), 269 }, { QStringLiteral("IS"), 251 },
        { QStringLiteral("IT"), 282 }, { QStringLiteral("JP"), 252 }, { QStringLiteral("KR"), 253 },
        { QStringLiteral("LU"), 254 }, { QStringLiteral("MC"), 255 }, { QStringLiteral("MT"), 256 },
        { QStringLiteral("MX"), 257 }, { QStringLiteral("MY"), 258 }, { QStringLiteral("NL"), 284 },
        { QStringLiteral("NO"), 260 }, { QStringLiteral("PA"), 261 }, { QStringLiteral("PH"), 262 },
        { QStringLiteral("PL"), 276 }, { QStringLiteral("PT"), 263 }, { QStringLiteral("RU"), 264 },
        { QStringLiteral("SE"), 278 }, { QStringLiteral("SG"), 265 }, { QStringLiteral("SK"), 266 },
        { QStringLiteral("TH"), 267 }, { QStringLiteral("UK"), 285 }, { QStringLiteral("US"), 286 },
        { QStringLiteral("ZA"), 268 },
    };
    const auto it = flags.find(code);
    return it == flags.end() ? UnknownFlag : it->second;
}

// Ends the life of every record that GetAt or a pick method pointed to. The host keys in
// m_hostKeys are not touched.
void ServerList::Clear()
{
    m_flags.clear();
    m_servers.clear();
}

void ServerList::Add(const ServerInfo& server)
{
    m_servers.push_back(server);
    // Only the first server of a country adds an entry; the flag depends on the code alone, so
    // later ones would bring the same value.
    m_flags.try_emplace(server.country, FlagResource(server.country));
}

int ServerList::GetCount() const
{
    return static_cast<int>(m_servers.size());
}

// The pointer leads to the list's own record, so a change made through it is seen by the pick
// methods, a new responseTime for instance. An index of -1 or of GetCount() gives null.
ServerInfo* ServerList::GetAt(int index)
{
    return index >= 0 && index < GetCount() ? &m_servers[static_cast<size_t>(index)] : nullptr;
}

const ServerInfo* ServerList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? &m_servers[static_cast<size_t>(index)] : nullptr;
}

// Knows only the countries of servers added since the last Clear. 0 means no such server, while
// UnknownFlag means there is one whose country has no flag.
int ServerList::GetFlag(const QString& code) const
{
    const auto it = m_flags.find(code);
    return it == m_flags.end() ? 0 : it->second;
}

ServerList::ServerLine ServerList::ParseServerLine(const QString& line)
{
    // Eight fields, each ended by a semicolon, then the host key as the rest of the line. In
    // "a;b;443;22;x;y;DE;note;0" the country is "DE", the comment "note" and the host key "0". As
    // the rest is taken whole, a semicolon inside the host key does no harm.
    QString fields[8];
    qsizetype position = 0;
    for (QString& field : fields) {
        const qsizetype semicolon = position < line.size() ? line.indexOf(QLatin1Char(';'), position) : -1;
        field = semicolon < 0 ? QString() : line.mid(position, semicolon - position);
        // Without a semicolon the next field is searched from the start of the line again.
        position = semicolon < 0 ? 0 : semicolon + 1;
    }
    ServerInfo server;
    server.destIp = fields[0];
    server.remoteIp = fields[1];
    const int32_t port = LeadingInt(fields[2]);
    const int32_t sshPort = LeadingInt(fields[3]);
    // The cast keeps the low 16 bits: 65537 would become 1 and look like a proper port. That is
    // why entryFault below is given port and sshPort themselves.
    server.port = static_cast<uint16_t>(port);
    server.sshPort = static_cast<uint16_t>(sshPort);
    server.extra1 = fields[4];
    server.extra2 = fields[5];
    server.country = fields[6];
    server.comment = fields[7];
    const QString fault = entryFault(server, port, sshPort);
    // The record is returned even with a fault, so the caller must look at fault before using it.
    return { server, line.mid(position), fault };
}

// Adds to the servers already held; a caller that wants to replace them calls Clear first. Faulty
// lines are skipped and show up only in the log, not in the result. A text that is empty or all
// NUL adds no server but still reaches writeHostKeys.
bool ServerList::Load(const QByteArray& text)
{
    qsizetype length = text.size();
    // The cipher's padding.
    while (length > 0 && text[length - 1] == '\0') {
        --length;
    }
    const QByteArray content = text.left(length);
    qsizetype position = 0;
    while (position < content.size()) {
        const QString lineText = QString::fromUtf8(readListLine(content, position));
        const ServerLine line = ParseServerLine(lineText);
        if (!line.fault.isEmpty()) {
            LogError(QStringLiteral("ServerList: a server was skipped, %1: %2")
                         .arg(line.fault, EscapeControlCharacters(QStringView(lineText).left(MaxLoggedLine))));
            // Leaves before Add and before the key is noted, so a skipped server leaves no trace
            // in either.
            continue;
        }
        Add(line.server);
        // "0" stands for a server without a key. Keys are held by address: of two lines with the
        // same destIp the later key wins, but a later "0" leaves the earlier key in place.
        if (line.hostKey != QLatin1String("0")) {
            m_hostKeys[line.server.destIp] = line.hostKey;
        }
    }
    return writeHostKeys();
}

bool ServerList::writeHostKeys() const
{
    // Hands over the whole map, not just the keys of the latest list.
    HostKeyFiles::Store(m_hostKeyFolder, m_hostKeys);
    return true;
}

// count must be at least 1: for 0, count - 1 wraps round to the largest size_t and the index would
// lie outside the list. Both bounds are inclusive, so a count of 3 gives 0, 1 or 2.
int ServerList::randomIndex(size_t count)
{
    return static_cast<int>(std::uniform_int_distribution<size_t>(0, count - 1)(m_random));
}

// Call it with two or more candidates only; a single one that matches exclude would be dropped and
// leave nothing to draw from.
void ServerList::dropSameServer(std::vector<const ServerInfo*>& candidates, const ServerInfo& exclude)
{
    // One walk by position: the candidate that moves into a dropped one's place is not looked at,
    // so of two or more candidates at least one stays.
    for (size_t i = 0; i < candidates.size(); ++i) {
        // With X matching exclude, the candidates X, X, B become X, B: the second X moves to place
        // 0 while the walk goes on to place 1. A match can thus still be drawn afterwards.
        if (candidates[i]->IsSameServer(exclude)) {
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Null only for an empty list. Avoiding exclude is a preference, not a promise: a sole server is
// returned even when it matches.
const ServerInfo* ServerList::GetRandomServer(const ServerInfo* exclude)
{
    if (m_servers.empty()) {
        return nullptr;
    }
    // Bounded: when every server is the same as exclude, the last draw is taken.
    constexpr int MaxDraws = 64;
    const ServerInfo* pick = &m_servers[static_cast<size_t>(randomIndex(m_servers.size()))];
    // The draw above counts as the first, so there are at most 64. With two servers, one of them
    // matching exclude, all of them hit the match with a chance of 1 in 2 to the power of 64.
    for (int draw = 1; draw < MaxDraws && m_servers.size() > 1 && exclude && pick->IsSameServer(*exclude); ++draw) {
        pick = &m_servers[static_cast<size_t>(randomIndex(m_servers.size()))];
    }
    return pick;
}

// Draws among the servers that share the lowest responseTime, and falls back to a random server
// when none has a usable one.
const ServerInfo* ServerList::GetLowestPingServer(const ServerInfo* exclude)
{
    if (m_servers.empty()) {
        return nullptr;
    }
    // Also the upper limit: a time of exactly 100000 still gets in through the equality branch, a
    // longer one never does.
    int32_t best = 100000;
    std::vector<const ServerInfo*> candidates;
    for (const ServerInfo& server : m_servers) {
        // Negative times are passed over; best never falls below 0, so they cannot match it
        // either. Times of -1, 40, 30, 30 give first the 40, then the first 30 in its place, then
        // both 30s.
        if (server.responseTime < best && server.responseTime > -1) {
            best = server.responseTime;
            candidates = { &server };
        } else if (server.responseTime == best) {
            candidates.push_back(&server);
        }
    }
    // A single fastest server is kept even when it matches exclude: speed goes before change.
    if (candidates.size() >= 2 && exclude) {
        dropSameServer(candidates, *exclude);
    }
    if (!candidates.empty()) {
        return candidates[static_cast<size_t>(randomIndex(candidates.size()))];
    }
    // Reached when no server has a time from 0 to 100000, for example when all hold -1.
    return GetRandomServer(exclude);
}

// Null means that the list has no server in this country; there is no fallback to another one.
const ServerInfo* ServerList::GetRandomServerByCountry(const QString& country, const ServerInfo* exclude)
{
    std::vector<const ServerInfo*> candidates;
    for (const ServerInfo& server : m_servers) {
        if (server.country == country) {
            candidates.push_back(&server);
        }
    }
    // The only server of a country is returned even when it matches exclude. This also makes sure
    // that dropSameServer gets at least two candidates and that the draw below has one left.
    if (candidates.size() <= 1) {
        return candidates.empty() ? nullptr : candidates.front();
    }
    if (exclude) {
        dropSameServer(candidates, *exclude);
    }
    return candidates[static_cast<size_t>(randomIndex(candidates.size()))];
}
