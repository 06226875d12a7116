#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct zip;

/** One archive entry as GetEntry reports it; times are FILETIME values in UTC. */
struct ZipEntry {
    static constexpr uint32_t ReadOnly = 1;
    static constexpr uint32_t Hidden = 2;
    static constexpr uint32_t System = 4;
    static constexpr uint32_t Directory = 16;
    static constexpr uint32_t Archive = 32;

    int32_t index = 0;
    QString name;
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

/**
 * Reads a ZIP archive entry by entry and extracts entries below a base folder, never outside it.
 * Every operation returns its result code.
 */
class ZipReader final
{
public:
    enum Result : uint32_t {
        Ok = 0,
        CannotOpen = 0x200,
        WriteFailed = 0x400,
        Corrupt = 0x700,
        ReadFailed = 0x800,
        Encrypted = 0x1000,
        BadArgument = 0x10000,
        NotOpened = 0x80000,
        InUse = 0x1000000,
        InflateFailed = 0x5000000,
    };

    static constexpr qsizetype MaxNameLength = 259;

    /**
     * @param result Ok; CannotOpen when the file is missing or no archive, Corrupt when its last end
     * record names a central directory that does not lie before it
     * @return the reader, or null when result is not Ok
     */
    static std::unique_ptr<ZipReader> Open(const QString& path, uint32_t* result = nullptr);

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    /** The number of entries; none once closed. */
    int Entries() const { return m_archive ? m_count : 0; }
    uint32_t GetEntry(int index, ZipEntry& entry);
    /** Appends "/" unless the folder ends in "/" or "\"; the current folder until called. */
    uint32_t SetBaseDir(const QString& folder);
    /** Writes entry index below the base folder as name, dropping ".", ".." and any root or drive. */
    uint32_t Extract(int index, const QString& name);
    /**
     * Extracts every entry under the name GetEntry reports; one that fails keeps none of the others
     * from being extracted. @return Ok, or the first failure
     */
    uint32_t ExtractAll();
    uint32_t Close();

private:
    ZipReader(zip* archive, std::vector<int> localMethods);

    bool isValidIndex(int index) const;
    void describe(int index, ZipEntry& entry) const;
    bool isDirectory(int index, uint32_t attributes) const;
    uint32_t checkReadable(int index) const;
    uint32_t extractFile(int index, const QString& folder, const QString& fileName, const ZipEntry& entry);

    zip* m_archive;
    int m_count;
    // Compression method of each local header, -1 when it could not be read.
    std::vector<int> m_localMethods;
    QString m_baseDir;
};
