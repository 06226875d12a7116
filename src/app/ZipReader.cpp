/*
 * Reads a ZIP archive through libzip and unpacks its entries below a base folder, reporting each
 * outcome as a numeric code. Open collects the compression methods from the local headers, which
 * extraction later compares with those of the central directory. GetEntry describes an entry;
 * Extract cleans the target name, creates folders step by step and writes the data, removing the
 * file again on failure. ExtractAll joins the two for each index. The open archive handle is
 * shared state: once Close has cleared it, GetEntry and Extract return NotOpened.
 */
#include "app/ZipReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr qsizetype ChunkSize = 16384;
constexpr zip_uint16_t ExtendedTimestampId = 0x5455;
constexpr int64_t FileTimeTicksPerSecond = 10000000;
// 100-nanosecond ticks from 1601 to 1970: 11644473600 seconds times 10000000.
constexpr uint64_t FileTimeUnixEpoch = 116444736000000000ULL;

uint64_t fileTimeFromUnix(int64_t seconds)
{
    return static_cast<uint64_t>(seconds * FileTimeTicksPerSecond + static_cast<int64_t>(FileTimeUnixEpoch));
}

QDateTime dateTimeFromFileTime(uint64_t fileTime)
{
    // For a time before 1970 the unsigned difference wraps, and the cast turns it back into a
    // negative count. Dividing by 10000 then leaves milliseconds.
    const int64_t ticks = static_cast<int64_t>(fileTime - FileTimeUnixEpoch);
    return QDateTime::fromMSecsSinceEpoch(ticks / (FileTimeTicksPerSecond / 1000), QTimeZone::utc());
}

uint32_t resultOf(int zipError)
{
    switch (zipError) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
        return ZipReader::Encrypted;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return ZipReader::InflateFailed;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return ZipReader::ReadFailed;
    default:
        return ZipReader::Corrupt;
    }
}

/** The name GetEntry reports; it may still start with ".." steps, which only safeParts drops. */
QString sanitisedName(QString name)
{
    static const QLatin1String parentPatterns[] = {
        QLatin1String("\\..\\"), QLatin1String("\\../"), QLatin1String("/../"), QLatin1String("/..\\")
    };
    // Each cut can bring a new prefix to the front, so the tests start over until none applies;
    // every cut shortens the name, which ends the loop. "C:\a\..\b.txt" loses "C:", then "\", then
    // "a\..\", leaving "b.txt". A parent step takes all that stands before it, so "a/b/../c"
    // becomes "c".
    for (;;) {
        if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) {
            name.remove(0, 2);
            continue;
        }
        if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) {
            name.remove(0, 1);
            continue;
        }
        bool cut = false;
        for (const auto& pattern : parentPatterns) {
            const qsizetype at = name.indexOf(pattern);
            if (at >= 0) {
                name.remove(0, at + pattern.size());
                cut = true;
                break;
            }
        }
        if (!cut) {
            return name;
        }
    }
}

/** The components to create below the base folder: only names that stay inside it. */
QStringList safeParts(const QString& name)
{
    QString path = sanitisedName(name);
    // Backslashes count as separators too, so one split finds each component: "../a\b/./c" gives
    // a, b and c.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeIf([](const QString& part) { return part == QLatin1String(".") || part == QLatin1String(".."); });
    return parts;
}

/** Creates the folders one by one so that an existing link can never lead out of the base folder. */
bool makeFolders(QString& folder, const QStringList& parts)
{
    // An empty folder stands for the root, whose base "/" lost its only character in Extract.
    // Links within the base path itself are followed; only the parts below it are checked.
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        return false;
    }
    for (const QString& part : parts) {
        folder += QLatin1Char('/') + part;
        const QFileInfo info(folder);
        if (info.isSymLink()) {
            return false;
        }
        if (info.exists() ? !info.isDir() : !QDir().mkdir(folder)) {
            return false;
        }
    }
    return true;
}

uint32_t attributesOf(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t host = 0;
    zip_uint32_t external = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &external) != 0) {
        return 0;
    }
    // These hosts keep DOS attributes in the low bits, which the mask takes over directly; the
    // rest are read as Unix, with the file mode in the upper 16 bits.
    switch (host) {
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_MACINTOSH:
    case ZIP_OPSYS_MVS:
    case ZIP_OPSYS_VFAT:
        return external
               & (ZipEntry::ReadOnly | ZipEntry::Hidden | ZipEntry::System | ZipEntry::Directory | ZipEntry::Archive);
    default:
        break;
    }
    // Mode bits shifted by 16: the directory bit 040000 is bit 14 and lands on 30, the owner's
    // write bit 0200 is bit 7 and lands on 23. A mode of 0100444 thus gives Archive and ReadOnly.
    constexpr zip_uint32_t UnixDirectory = 1u << 30;
    constexpr zip_uint32_t UnixOwnerWrite = 1u << 23;
    uint32_t attributes = ZipEntry::Archive;
    if (external & UnixDirectory) {
        attributes |= ZipEntry::Directory;
    }
    if (!(external & UnixOwnerWrite)) {
        attributes |= ZipEntry::ReadOnly;
    }
    return attributes;
}

/**
 * libzip leaves the extended timestamp alone: zip_stat's mtime stays the DOS time.
 * The local copy comes first because the central one usually keeps only the modification time.
 */
void applyUnixTimes(zip_t* archive, zip_uint64_t index, ZipEntry& entry)
{
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(archive, index, ExtendedTimestampId, 0, &length, ZIP_FL_LOCAL);
    if (!data) {
        data = zip_file_extra_field_get_by_id(archive, index, ExtendedTimestampId, 0, &length, ZIP_FL_CENTRAL);
    }
    if (!data || length < 1) {
        return;
    }
    // The order of the bits and of the stored times: modification, access, creation. Byte 0 holds
    // the flags, and only flagged times take up space.
    uint64_t* const targets[] = { &entry.lastWriteTime, &entry.lastAccessTime, &entry.creationTime };
    qsizetype at = 1;
    for (int bit = 0; bit < 3; ++bit) {
        if (!(data[0] & (1u << bit))) {
            continue;
        }
        // The central copy may flag three times yet hold one: with a length of 5, the first is
        // read, and the other two keep the DOS time set by describe.
        if (at + 4 > length) {
            break;
        }
        *targets[bit] = fileTimeFromUnix(qFromLittleEndian<qint32>(data + at));
        at += 4;
    }
}

/**
 * libzip reads local headers only for their length, so it cannot see a local method that
 * contradicts the central directory; this walks the central directory once to read them.
 * Nothing when the last end record names a directory that cannot lie before it: such a record
 * was put in the comment, where libzip does not look, and it would ask for up to 4 GiB.
 */
std::optional<std::vector<int>> localHeaderMethods(const QString& path, int count)
{
    // -1 means unknown; checkReadable then skips its comparison, so a directory that cannot be
    // followed here does not by itself stop extraction.
    std::vector<int> methods(static_cast<size_t>(count), -1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return methods;
    }
    constexpr qint64 EndRecordSize = 22;
    constexpr qint64 Zip64LocatorSize = 20;
    // The end record has 22 bytes and a comment of up to 65535 behind it; with the 20 bytes of a
    // ZIP64 locator in front, the last 65577 bytes are enough.
    const qint64 tailStart = file.size() - std::min<qint64>(file.size(), EndRecordSize + 0xFFFF + Zip64LocatorSize);
    if (!file.seek(tailStart)) {
        return methods;
    }
    const QByteArray tail = file.read(file.size() - tailStart);
    const qsizetype end = tail.lastIndexOf(QByteArrayView("PK\x05\x06"));
    if (end < 0 || end + EndRecordSize > tail.size()
        || qFromLittleEndian<quint16>(tail.constData() + end + 10) != count) {
        return methods;
    }
    // Behind a ZIP64 locator the 32-bit fields need not hold the directory; libzip reads the 64-bit ones.
    if (end >= Zip64LocatorSize && tail.mid(end - Zip64LocatorSize, 4) == "PK\x06\x07") {
        return methods;
    }
    const quint32 directorySize = qFromLittleEndian<quint32>(tail.constData() + end + 12);
    const quint32 directoryOffset = qFromLittleEndian<quint32>(tail.constData() + end + 16);
    // Summed in 64 bits, since an offset of 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits and pass
    // the test.
    if (qint64(directoryOffset) + directorySize > tailStart + end) {
        return std::nullopt;
    }
    if (!file.seek(directoryOffset)) {
        return methods;
    }
    const QByteArray directory = file.read(directorySize);
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        constexpr qsizetype CentralHeaderSize = 46;
        // A damaged or short record ends the walk, as the next one's position is unknown; the
        // remaining methods stay -1.
        if (at + CentralHeaderSize > directory.size() || !directory.mid(at, 4).startsWith("PK\x01\x02")) {
            break;
        }
        const char* header = directory.constData() + at;
        const quint32 localOffset = qFromLittleEndian<quint32>(header + 42);
        // Name, extra field and comment follow the 46 fixed bytes: a name of 8 and nothing else
        // moves on by 54.
        at += CentralHeaderSize + qFromLittleEndian<quint16>(header + 28) + qFromLittleEndian<quint16>(header + 30)
              + qFromLittleEndian<quint16>(header + 32);
        QByteArray local;
        if (file.seek(localOffset)) {
            local = file.read(30);
        }
        if (local.size() == 30 && local.startsWith("PK\x03\x04")) {
            methods[static_cast<size_t>(i)] = qFromLittleEndian<quint16>(local.constData() + 8);
        }
    }
    return methods;
}

} // namespace

// Takes over the archive handle. m_count has to be declared before m_localMethods: members are
// initialised in declaration order, and the move empties the vector that gives the count.
ZipReader::ZipReader(zip* archive, std::vector<int> localMethods)
    : m_archive(archive)
    , m_count(static_cast<int>(localMethods.size()))
    , m_localMethods(std::move(localMethods))
    , m_baseDir(QDir::currentPath() + QLatin1Char('/'))
{
}

ZipReader::~ZipReader()
{
    if (m_archive) {
        zip_discard(m_archive);
    }
}

std::unique_ptr<ZipReader> ZipReader::Open(const QString& path, uint32_t* result)
{
    const auto fail = [result](uint32_t code) {
        if (result) {
            *result = code;
        }
        return nullptr;
    };
    int error = 0;
    zip_t* archive = path.isEmpty() ? nullptr : zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        return fail(CannotOpen);
    }
    const int count = static_cast<int>(std::clamp<zip_int64_t>(zip_get_num_entries(archive, 0), 0, INT_MAX));
    auto methods = localHeaderMethods(path, count);
    if (!methods) {
        // No ZipReader owns the handle yet, so it has to be released by hand.
        zip_discard(archive);
        return fail(Corrupt);
    }
    if (result) {
        *result = Ok;
    }
    return std::unique_ptr<ZipReader>(new ZipReader(archive, std::move(*methods)));
}

uint32_t ZipReader::GetEntry(int index, ZipEntry& entry)
{
    // Cleared first, so a failing call leaves no data from an earlier entry; a name that is too
    // long leaves only the index set.
    entry = ZipEntry();
    if (!m_archive) {
        return NotOpened;
    }
    if (!isValidIndex(index)) {
        return BadArgument;
    }
    entry.index = index;
    const QString name =
        sanitisedName(QString::fromUtf8(zip_get_name(m_archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW)));
    if (name.size() > MaxNameLength) {
        return BadArgument;
    }
    entry.name = name;
    describe(index, entry);
    return Ok;
}

uint32_t ZipReader::SetBaseDir(const QString& folder)
{
    if (folder.isEmpty()) {
        // "/" would make the root folder the base.
        return BadArgument;
    }
    // The base has to end in a separator, because Extract drops exactly one character: "out" is
    // kept as "out/" and used as "out".
    m_baseDir = folder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))) {
        m_baseDir += QLatin1Char('/');
    }
    return Ok;
}

uint32_t ZipReader::Extract(int index, const QString& name)
{
    if (!m_archive) {
        return NotOpened;
    }
    if (!isValidIndex(index) || name.size() > MaxNameLength) {
        return BadArgument;
    }
    ZipEntry entry;
    describe(index, entry);
    QStringList parts = safeParts(name);
    QString folder = m_baseDir.chopped(1);
    if (isDirectory(index, entry.attributes)) {
        return makeFolders(folder, parts) ? Ok : CannotOpen;
    }
    if (parts.isEmpty()) {
        return BadArgument;
    }
    // Asked before any folder is created, so a refused entry leaves nothing behind on disk.
    if (const uint32_t code = checkReadable(index); code != Ok) {
        return code;
    }
    const QString fileName = parts.takeLast();
    if (!makeFolders(folder, parts)) {
        return CannotOpen;
    }
    return extractFile(index, folder, fileName, entry);
}

// Goes on after a failure and returns the first code that is not Ok, so one bad entry does not
// hold back the rest.
uint32_t ZipReader::ExtractAll()
{
    uint32_t first = Ok;
    for (int index = 0; index < Entries(); ++index) {
        ZipEntry entry;
        uint32_t code = GetEntry(index, entry);
        if (code == Ok) {
            code = Extract(index, entry.name);
        }
        if (first == Ok) {
            first = code;
        }
    }
    return first;
}

uint32_t ZipReader::Close()
{
    if (!m_archive) {
        return NotOpened;
    }
    zip_discard(m_archive);
    m_archive = nullptr;
    return Ok;
}

bool ZipReader::isValidIndex(int index) const
{
    return index >= 0 && index < m_count;
}

void ZipReader::describe(int index, ZipEntry& entry) const
{
    const auto at = static_cast<zip_uint64_t>(index);
    entry.attributes = attributesOf(m_archive, at);
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_stat_index(m_archive, at, 0, &stat);
    if (stat.valid & ZIP_STAT_MTIME) {
        // mktime in libzip has already read the DOS time as local time.
        entry.creationTime = entry.lastAccessTime = entry.lastWriteTime = fileTimeFromUnix(stat.mtime);
    }
    // Runs after the DOS time is set, because it overwrites only the times the extra field holds.
    applyUnixTimes(m_archive, at, entry);
    entry.compressedSize = static_cast<uint32_t>(stat.comp_size);
    entry.uncompressedSize = static_cast<uint32_t>(stat.size);
}

bool ZipReader::isDirectory(int index, uint32_t attributes) const
{
    const QByteArray name(zip_get_name(m_archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW));
    // A trailing separator in the raw name counts as well, since an archive may not set the
    // attribute.
    return (attributes & ZipEntry::Directory) || name.endsWith('/') || name.endsWith('\\');
}

uint32_t ZipReader::checkReadable(int index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return Corrupt;
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        return Encrypted;
    }
    if (!(stat.valid & ZIP_STAT_COMP_METHOD)
        || (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
        return Corrupt;
    }
    const int localMethod = m_localMethods[static_cast<size_t>(index)];
    // A local method of 8 with a central one of 0 is refused; -1 is not compared.
    if (localMethod >= 0 && localMethod != stat.comp_method) {
        return Corrupt;
    }
    return Ok;
}

uint32_t ZipReader::extractFile(int index, const QString& folder, const QString& fileName, const ZipEntry& entry)
{
    zip_file_t* in = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0);
    if (!in) {
        return resultOf(zip_error_code_zip(zip_get_error(m_archive)));
    }
    const QString target = folder + QLatin1Char('/') + fileName;
    const QFileInfo existing(target);
    // isFile follows links, so a dangling one is caught only by isSymLink; remove deletes the
    // link, not its target. A folder stays, and the open below then fails.
    if (existing.isSymLink() || existing.isFile()) {
        QFile::remove(target);
    }
    // NewOnly refuses whatever is still there, a link put back in the meantime included.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        zip_fclose(in);
        return CannotOpen;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &stat);
    const zip_uint64_t declaredSize = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    uint32_t result = Ok;
    zip_uint64_t written = 0;
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t got = zip_fread(in, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (got < 0) {
            result = resultOf(zip_error_code_zip(zip_file_get_error(in)));
            break;
        }
        if (got == 0) {
            break;
        }
        written += static_cast<zip_uint64_t>(got);
        // libzip checks the CRC but not the size: a few bytes that inflate far beyond what the entry
        // declares would otherwise fill the disk.
        if (written > declaredSize) {
            result = InflateFailed;
            break;
        }
        if (out.write(buffer.constData(), got) != got) {
            result = WriteFailed;
            break;
        }
    }
    // Too few bytes are a failure too: 900 of 1000 declared end as InflateFailed.
    if (result == Ok && written != declaredSize) {
        result = InflateFailed;
    }
    zip_fclose(in);
    if (result != Ok) {
        // A half-written or unverified file is worse than none.
        out.remove();
        return result;
    }
    // Set after the last write, which would change the modification time, and before close, since
    // setFileTime needs an open file.
    out.setFileTime(dateTimeFromFileTime(entry.lastWriteTime), QFileDevice::FileModificationTime);
    out.setFileTime(dateTimeFromFileTime(entry.lastAccessTime), QFileDevice::FileAccessTime);
    out.close();
    // Comes last, as the write bits are taken away only once content and times are in place.
    if (entry.attributes & ZipEntry::ReadOnly) {
        out.setPermissions(
            out.permissions()
            & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    }
    return Ok;
}
