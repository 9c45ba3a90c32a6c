// Stored (uncompressed) zip archives made in memory for the update tests, every entry with the
// same DOS time and the UTF-8 name flag.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <vector>
#include <zlib.h>

// One archive member; the name bytes go into the headers as given and the data is stored
// uncompressed.
struct ZipEntry {
    QByteArray name;
    QByteArray data;
};

// 2021-03-04 05:06:08 local time.
constexpr quint16 zipDosTime = (5 << 11) | (6 << 5) | (8 / 2);
// DOS fields pack the year as an offset from 1980 in the top seven bits, the month in bits 5 to 8
// and the day in the low five; in the time above, seconds are stored halved, so 8 is written as 4.
constexpr quint16 zipDosDate = ((2021 - 1980) << 9) | (3 << 5) | 4;

// Local headers and data are written back to back while matching central records collect in a
// separate buffer; the directory and the end record that points at it are appended last.
inline QByteArray makeZip(const std::vector<ZipEntry>& entries)
{
    QByteArray archive;
    QByteArray directory;
    const auto put16 = [](QByteArray& out, quint16 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char*>(&v), 2); };
    const auto put32 = [](QByteArray& out, quint32 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char*>(&v), 4); };
    for (const ZipEntry& entry : entries) {
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), entry.data.size());
        // Taken before this entry's header is appended, so the central record points at where the
        // entry's local header starts.
        const quint32 offset = archive.size();
        // Local file header.
        put32(archive, 0x04034b50);
        put16(archive, 20);
        // Flag bit 11 marks the name as UTF-8; the method written next, 0, means stored.
        put16(archive, 0x0800);
        put16(archive, 0);
        put16(archive, zipDosTime);
        put16(archive, zipDosDate);
        put32(archive, crc);
        // Compressed and uncompressed sizes are equal because the data is stored as is.
        put32(archive, entry.data.size());
        put32(archive, entry.data.size());
        put16(archive, entry.name.size());
        put16(archive, 0);
        archive += entry.name;
        archive += entry.data;
        // Central directory record.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, zipDosTime);
        put16(directory, zipDosDate);
        put32(directory, crc);
        put32(directory, entry.data.size());
        put32(directory, entry.data.size());
        put16(directory, entry.name.size());
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += entry.name;
    }
    // The directory begins right after the last entry's data, and the end record must hold this
    // offset.
    const quint32 directoryOffset = archive.size();
    archive += directory;
    // End of central directory record.
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk and entries in total are the same count because the archive is one
    // part.
    put16(archive, entries.size());
    put16(archive, entries.size());
    put32(archive, directory.size());
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}
