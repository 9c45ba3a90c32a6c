// Update archives for the update tests, made by the zip tests' writer: stored entries with UTF-8
// names, every one dated 2021-03-04 05:06:08 local time.
#pragma once

#include "ZipWriter.h"

#include <QByteArray>

#include <vector>

struct ZipEntry {
    QByteArray name;
    QByteArray data;
};

inline QByteArray makeZip(const std::vector<ZipEntry>& entries)
{
    namespace Test = Tavro::Updater::Core::Test;
    std::vector<Test::TestEntry> stored;
    for (const ZipEntry& entry : entries)
        stored.push_back({.name = entry.name.toStdString(), .data = entry.data.toStdString(), .method = 0,
                          .flags = 0x0800, .modified = Test::dosDateTime(2021, 3, 4, 5, 6, 8)});
    return QByteArray::fromStdString(Test::makeZip(stored).bytes);
}
