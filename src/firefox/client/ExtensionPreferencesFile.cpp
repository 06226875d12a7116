#include "firefox/client/ExtensionPreferencesFile.h"

#include "firefox/client/ProfileFileWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

const QString PrivateBrowsing = QStringLiteral("internal:privateBrowsingAllowed");

QByteArray jsonString(const QString& text)
{
    return QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

QByteArray entryOf(const QString& extensionId)
{
    // The shape Firefox 153 writes itself.
    return jsonString(extensionId)
           + R"(:{"permissions":["internal:privateBrowsingAllowed"],"origins":[],"data_collection":[]})";
}

std::optional<QJsonObject> objectOf(const QByteArray& text)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

qsizetype skipSpace(const QByteArray& text, qsizetype at)
{
    while (at < text.size() && QChar::isSpace(text[at])) {
        ++at;
    }
    return at;
}

// Just after the string that starts at start (its opening quote).
qsizetype stringEnd(const QByteArray& text, qsizetype start)
{
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

// Just after the value that starts at start.
qsizetype valueEnd(const QByteArray& text, qsizetype start)
{
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = stringEnd(text, i) - 1;
            if (depth == 0) {
                return i + 1;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return i;
            }
            if (--depth == 0) {
                return i + 1;
            }
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return text.size();
}

// The span of the extension's top-level entry with one separating comma; none when it is not found.
std::optional<std::pair<qsizetype, qsizetype>> entrySpan(const QByteArray& text, const QString& extensionId)
{
    const QByteArray wanted = jsonString(extensionId);
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{') {
        return std::nullopt;
    }
    at = skipSpace(text, at + 1);
    while (at < text.size() && text[at] == '"') {
        const qsizetype keyStart = at;
        const qsizetype keyEnd = stringEnd(text, at);
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':') {
            return std::nullopt;
        }
        const qsizetype end = valueEnd(text, skipSpace(text, at + 1));
        at = skipSpace(text, end);
        if (text.mid(keyStart, keyEnd - keyStart) == wanted) {
            if (at < text.size() && text[at] == ',') {
                return std::pair { keyStart, at + 1 };
            }
            // The last entry: the comma before it goes with it.
            qsizetype before = keyStart - 1;
            while (before >= 0 && QChar::isSpace(text[before])) {
                --before;
            }
            return std::pair { before >= 0 && text[before] == ',' ? before : keyStart, end };
        }
        if (at >= text.size() || text[at] != ',') {
            return std::nullopt;
        }
        at = skipSpace(text, at + 1);
    }
    return std::nullopt;
}

// The text without the extension's entry: cut out where possible, else the object rewritten.
std::optional<QByteArray> withoutEntry(const QByteArray& text, const QString& extensionId, bool& found)
{
    const auto object = objectOf(text);
    if (!object) {
        return std::nullopt;
    }
    found = object->contains(extensionId);
    if (!found) {
        return text;
    }
    if (const auto span = entrySpan(text, extensionId)) {
        QByteArray cut = text;
        cut.remove(span->first, span->second - span->first);
        const auto check = objectOf(cut);
        if (check && !check->contains(extensionId) && check->size() == object->size() - 1) {
            return cut;
        }
    }
    QJsonObject rest = *object;
    rest.remove(extensionId);
    return QJsonDocument(rest).toJson(QJsonDocument::Compact);
}

} // namespace

ExtensionPreferencesFile::ExtensionPreferencesFile(QString profileFolder)
    : m_profileFolder(std::move(profileFolder))
{
}

QString ExtensionPreferencesFile::FilePath() const
{
    return m_profileFolder + QStringLiteral("/extension-preferences.json");
}

std::optional<QByteArray>
ExtensionPreferencesFile::textWithout(const QString& extensionId, bool& found, QString& error) const
{
    QByteArray text = "{}";
    QFile file(FilePath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1 cannot be read: %2").arg(FilePath(), file.errorString());
            return std::nullopt;
        }
        text = file.readAll();
    }
    auto rest = withoutEntry(text, extensionId, found);
    if (!rest) {
        error = QStringLiteral("%1 is not the object Firefox writes; it is left as it is").arg(FilePath());
    }
    return rest;
}

bool ExtensionPreferencesFile::AllowPrivateBrowsing(const QString& extensionId, bool& created, QString& error)
{
    created = !QFile::exists(FilePath());
    bool found = false;
    const auto rest = textWithout(extensionId, found, error);
    if (!rest) {
        return false;
    }
    // The entry goes first, so that taking it out again gives back the file as it was.
    QByteArray updated = *rest;
    const qsizetype brace = updated.indexOf('{');
    const bool empty = objectOf(updated)->isEmpty();
    updated.insert(brace + 1, entryOf(extensionId) + (empty ? QByteArray() : QByteArray(",")));
    return ProfileFileWriter::Write(FilePath(), updated, error);
}

bool ExtensionPreferencesFile::AllowsPrivateBrowsing(const QString& extensionId) const
{
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const auto object = objectOf(file.readAll());
    return object
           && object->value(extensionId)
                  .toObject()
                  .value(QStringLiteral("permissions"))
                  .toArray()
                  .contains(PrivateBrowsing);
}

bool ExtensionPreferencesFile::Forget(const QString& extensionId, bool removeWhenEmpty, QString& error)
{
    if (!QFile::exists(FilePath())) {
        return true;
    }
    bool found = false;
    const auto rest = textWithout(extensionId, found, error);
    if (!rest) {
        return false;
    }
    if (removeWhenEmpty && objectOf(*rest)->isEmpty()) {
        if (!QFile::remove(FilePath())) {
            error = QStringLiteral("%1 cannot be removed").arg(FilePath());
            return false;
        }
        return true;
    }
    return !found || ProfileFileWriter::Write(FilePath(), *rest, error);
}
