/*
 * Keeps a marked block of preference lines in a profile's user.js, together with comment records
 * of what is needed to undo it. Apply takes out an earlier block, carries its records over and
 * writes a new block at the end of the file. Restore uses the records to put prefs.js back and
 * then cuts the block out. The object holds only the folder, so the block itself is the memory
 * between calls and each method reads the files afresh.
 */
#include "firefox/client/FirefoxUserPrefs.h"

#include "firefox/client/ProfileFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// These texts are the format on disk: change one, and blocks already written are no longer found
// or understood. The prefix starts with "//", so Firefox skips the marker and record lines as
// comments. It must be defined before the constants built from it.
const QByteArray Prefix = "// Sarvelo Vezedevu: ";
const QByteArray BeginLine = Prefix + "begin. These lines belong to its Firefox extension and go with it.";
const QByteArray EndLine = Prefix + "end.";
const QByteArray MadeFileRecord = "user.js was made for these lines";
const QByteArray AddedBreakRecord = "a line break was added before these lines";
const QByteArray PrefsHadRecord = "prefs.js had ";
// Starts with the whole of PrefsHadRecord, so readRecords must test for this one first; the other
// way round, "prefs.js had no x" would be parsed as a preference line and dropped.
const QByteArray PrefsHadNoRecord = "prefs.js had no ";
const QByteArray MadeRecord = "made ";

struct PrefLine {
    QString name;
    QString value;
};

std::optional<PrefLine> parsePrefLine(const QByteArray& line)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\s*user_pref\(\s*"((?:[^"\\]|\\.)*)"\s*,\s*(.*?)\s*\)\s*;\s*$)re"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return PrefLine { match.captured(1), match.captured(2) };
}

// Nothing is quoted or escaped here, so value must already be a literal, with quotes if it is a
// string.
QByteArray prefLine(const QString& name, const QString& value)
{
    return "user_pref(\"" + name.toUtf8() + "\", " + value.toUtf8() + ");";
}

// A missing file reads as empty text; nullopt, with error set, means that it exists but cannot be
// opened.
std::optional<QByteArray> readFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.exists()) {
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

// Where our block stands in user.js: [begin, end), end after the end line's break.
struct BlockPlace {
    qsizetype begin = -1;
    qsizetype end = -1;
    QList<QByteArray> lines; // between the begin and the end line
};

std::optional<BlockPlace> findBlock(const QByteArray& userJs)
{
    qsizetype begin = 0;
    // The marker counts only at the start of a line, so a copy of it inside other text is stepped
    // over.
    while ((begin = userJs.indexOf(BeginLine, begin)) >= 0 && begin > 0 && userJs[begin - 1] != '\n') {
        ++begin;
    }
    if (begin < 0) {
        return std::nullopt;
    }
    const qsizetype bodyStart = userJs.indexOf('\n', begin);
    // The search takes in the break that ends the begin line, so a block with no lines is found
    // too. If that break is at 100, an end found at 100 means an empty block, and an end at 150
    // gives a body from 101 to 149.
    qsizetype end = bodyStart < 0 ? -1 : userJs.indexOf("\n" + EndLine, bodyStart - 1);
    // A begin line without an end line is no block, so nothing after it is ever cut on a guess.
    if (end < 0) {
        return std::nullopt;
    }
    BlockPlace place;
    place.begin = begin;
    place.lines = userJs.mid(bodyStart + 1, std::max<qsizetype>(0, end - bodyStart - 1)).split('\n');
    if (end <= bodyStart) {
        place.lines.clear();
    }
    // Steps over the break before the end line, the end line, and its own break if it has one.
    end += 1 + EndLine.size();
    if (end < userJs.size() && userJs[end] == '\n') {
        ++end;
    }
    place.end = end;
    return place;
}

struct Records {
    bool madeFile = false;
    bool addedBreak = false;
    // Three cases: a name that is absent was never recorded, nullopt means prefs.js had no such
    // line, and a value is the full earlier line.
    std::map<QString, std::optional<QByteArray>> prefsHad; // by name: the earlier prefs.js line, or none
    QStringList made;
    std::vector<PrefLine> prefs; // ours, as the block sets them
};

Records readRecords(const QList<QByteArray>& lines)
{
    Records records;
    for (const QByteArray& line : lines) {
        // Lines without the prefix are the preferences themselves; records of an unknown kind are
        // passed over.
        if (!line.startsWith(Prefix)) {
            if (const auto pref = parsePrefLine(line)) {
                records.prefs.push_back(*pref);
            }
            continue;
        }
        const QByteArray record = line.mid(Prefix.size());
        if (record == MadeFileRecord) {
            records.madeFile = true;
        } else if (record == AddedBreakRecord) {
            records.addedBreak = true;
        } else if (record.startsWith(PrefsHadNoRecord)) {
            records.prefsHad[QString::fromUtf8(record.mid(PrefsHadNoRecord.size()))] = std::nullopt;
        } else if (record.startsWith(PrefsHadRecord)) {
            const QByteArray earlier = record.mid(PrefsHadRecord.size());
            // Only a line that parses is kept, because OwnValue uses the parsed result without
            // checking it.
            if (const auto pref = parsePrefLine(earlier)) {
                records.prefsHad[pref->name] = earlier;
            }
        } else if (record.startsWith(MadeRecord)) {
            records.made.append(QString::fromUtf8(record.mid(MadeRecord.size())));
        }
    }
    return records;
}

// The lines of prefs.js that set name.
QList<qsizetype> linesSetting(const QList<QByteArray>& lines, const QString& name)
{
    // Indices come in file order. Callers that want the value in force take the last, since a
    // later user_pref overrides an earlier one.
    QList<qsizetype> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto pref = parsePrefLine(lines[i]);
        if (pref && pref->name == name) {
            found.append(i);
        }
    }
    return found;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

FirefoxUserPrefs::FirefoxUserPrefs(QString profileFolder)
    : m_profileFolder(std::move(profileFolder))
{
}

QString FirefoxUserPrefs::UserJs() const
{
    return m_profileFolder + QStringLiteral("/user.js");
}

QString FirefoxUserPrefs::PrefsJs() const
{
    return m_profileFolder + QStringLiteral("/prefs.js");
}

bool FirefoxUserPrefs::IsApplied() const
{
    QString error;
    const auto userJs = readFile(UserJs(), error);
    return userJs && findBlock(*userJs).has_value();
}

std::optional<QString> FirefoxUserPrefs::OwnValue(const QString& name) const
{
    // Works out the value that would hold without our block. The block is cut from the copy in
    // memory only, and a line of the user's in user.js goes before the prefs.js value, as it does
    // in Firefox. If prefs.js had 1, the block sets 5 and user.js has no other line, the answer is
    // 1.
    QString error;
    std::optional<QByteArray> userJs = readFile(UserJs(), error);
    if (!userJs) {
        return std::nullopt;
    }
    std::optional<QString> prefsJsValue;
    if (const auto block = findBlock(*userJs)) {
        userJs->remove(block->begin, block->end - block->begin);
        // While our block stands, prefs.js holds our values; the block knows what was there.
        const Records records = readRecords(block->lines);
        const auto earlier = records.prefsHad.find(name);
        if (earlier != records.prefsHad.end()) {
            prefsJsValue = earlier->second ? std::optional(parsePrefLine(*earlier->second)->value) : std::nullopt;
        }
    } else if (const auto prefsJs = readFile(PrefsJs(), error)) {
        const QList<QByteArray> lines = prefsJs->split('\n');
        const QList<qsizetype> found = linesSetting(lines, name);
        if (!found.isEmpty()) {
            prefsJsValue = parsePrefLine(lines[found.last()])->value;
        }
    }
    const QList<QByteArray> userLines = userJs->split('\n');
    const QList<qsizetype> own = linesSetting(userLines, name);
    return own.isEmpty() ? prefsJsValue : parsePrefLine(userLines[own.last()])->value;
}

bool FirefoxUserPrefs::BlockSets(const QString& name) const
{
    QString error;
    const auto userJs = readFile(UserJs(), error);
    const auto block = userJs ? findBlock(*userJs) : std::nullopt;
    if (!block) {
        return false;
    }
    const std::vector<PrefLine> prefs = readRecords(block->lines).prefs;
    return std::any_of(prefs.begin(), prefs.end(), [&name](const PrefLine& pref) { return pref.name == name; });
}

QStringList FirefoxUserPrefs::Created() const
{
    QString error;
    const auto userJs = readFile(UserJs(), error);
    const auto block = userJs ? findBlock(*userJs) : std::nullopt;
    return block ? readRecords(block->lines).made : QStringList();
}

bool FirefoxUserPrefs::Apply(const std::vector<Pref>& prefs, const QStringList& created, QString& error)
{
    auto userJs = readFile(UserJs(), error);
    const auto prefsJs = readFile(PrefsJs(), error);
    if (!userJs || !prefsJs) {
        return false;
    }
    // Each record is one line, so a break in a path would split it. This is checked before
    // anything is written.
    for (const QString& path : created) {
        if (hasLineBreak(path)) {
            error = QStringLiteral("A path with a line break cannot be recorded: %1").arg(path);
            return false;
        }
    }
    // Asked separately, because readFile gives empty text for a missing file and an empty one
    // alike.
    const bool fileExisted = QFileInfo::exists(UserJs());
    // An earlier block of ours knows what stood there before it: its records stay.
    Records records;
    if (const auto earlier = findBlock(*userJs)) {
        records = readRecords(earlier->lines);
        userJs->remove(earlier->begin, earlier->end - earlier->begin);
        // The added break stands before the begin line and so outside the block. It is dropped
        // only when the block was the last thing in the file: "a" became "a\n" plus the block, and
        // cutting the block at 2 leaves size 2, so the chop gives "a" again. With text after the
        // block, the break stays to keep the lines apart.
        if (records.addedBreak && earlier->begin > 0 && earlier->begin == userJs->size()) {
            userJs->chop(1);
        }
    } else {
        records.madeFile = !fileExisted;
    }
    // Worked out anew, because the text that the block now follows may have changed since the last
    // time.
    records.addedBreak = !userJs->isEmpty() && !userJs->endsWith('\n');
    for (const QString& path : created) {
        if (!records.made.contains(path)) {
            records.made.append(path);
        }
    }
    const QList<QByteArray> prefsLines = prefsJs->split('\n');
    for (const Pref& pref : prefs) {
        // Recorded only once per name: while the block stands, prefs.js holds our values, and a
        // second look would save those as the earlier ones.
        if (records.prefsHad.count(pref.name) == 0) {
            const QList<qsizetype> found = linesSetting(prefsLines, pref.name);
            records.prefsHad[pref.name] =
                found.isEmpty() ? std::nullopt : std::optional<QByteArray>(prefsLines[found.last()]);
        }
    }

    QByteArray block;
    if (records.addedBreak) {
        block += '\n';
    }
    block += BeginLine + '\n';
    if (records.madeFile) {
        block += Prefix + MadeFileRecord + '\n';
    }
    if (records.addedBreak) {
        block += Prefix + AddedBreakRecord + '\n';
    }
    for (const auto& [name, earlier] : records.prefsHad) {
        block += Prefix + (earlier ? PrefsHadRecord + *earlier : PrefsHadNoRecord + name.toUtf8()) + '\n';
    }
    for (const QString& path : records.made) {
        block += Prefix + MadeRecord + path.toUtf8() + '\n';
    }
    for (const Pref& pref : prefs) {
        block += prefLine(pref.name, pref.value) + '\n';
    }
    block += EndLine + '\n';
    // The block goes at the end so that its lines override the user's lines of the same name above
    // it.
    return ProfileFileWriter::Write(UserJs(), *userJs + block, error);
}

bool FirefoxUserPrefs::Restore(QString& error)
{
    auto userJs = readFile(UserJs(), error);
    if (!userJs) {
        return false;
    }
    const auto block = findBlock(*userJs);
    // Without a block there is nothing to undo, which counts as success, so a second call does no
    // harm.
    if (!block) {
        return true;
    }
    const Records records = readRecords(block->lines);
    auto prefsJs = readFile(PrefsJs(), error);
    if (!prefsJs) {
        return false;
    }

    // prefs.js first: should it fail, the block still knows what to give back.
    if (!prefsJs->isEmpty()) {
        QList<QByteArray> lines = prefsJs->split('\n');
        bool changed = false;
        for (const PrefLine& ours : records.prefs) {
            const auto earlier = records.prefsHad.find(ours.name);
            // Searched again for each preference, since removing a line moves the indices of those
            // after it.
            const QList<qsizetype> found = linesSetting(lines, ours.name);
            // A value the user has set since is theirs.
            if (earlier == records.prefsHad.end() || found.size() != 1
                || parsePrefLine(lines[found.first()])->value != ours.value) {
                continue;
            }
            // The line is given back only if prefs.js sets the name exactly once and still to our
            // value. If the block set 5 and prefs.js had 0, a 5 there becomes 0 again, but a 1
            // stays.
            if (earlier->second) {
                lines[found.first()] = *earlier->second;
            } else {
                lines.removeAt(found.first());
            }
            changed = true;
        }
        if (changed && !ProfileFileWriter::Write(PrefsJs(), lines.join('\n'), error)) {
            return false;
        }
    }

    qsizetype begin = block->begin;
    if (records.addedBreak && begin > 0 && userJs->at(begin - 1) == '\n') {
        --begin;
    }
    // Should writing user.js fail, Restore can be called again: the prefs.js lines given back no
    // longer match ours and are left alone.
    userJs->remove(begin, block->end - begin);
    // The file goes only if Apply made it and nothing else is left in it; text added by others
    // keeps it.
    if (records.madeFile && userJs->isEmpty()) {
        if (!QFile::remove(UserJs())) {
            error = QStringLiteral("%1 cannot be removed").arg(UserJs());
            return false;
        }
        return true;
    }
    return ProfileFileWriter::Write(UserJs(), *userJs, error);
}
