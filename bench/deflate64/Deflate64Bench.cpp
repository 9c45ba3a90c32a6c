// Deflate64 inflation speed against 7-Zip, measured side by side. Run by hand:
//   build/bench/deflate64/deflate64_bench [sample files...]
// Without arguments it makes two samples of up to 128 MiB from this machine's files (C headers
// under /usr/include, shared libraries under /usr/lib/x86_64-linux-gnu). Each sample is zipped
// by 7zz with Deflate64 (and with Deflate, for zlib as a second peer); then the single entry is
// inflated, CRC-32 included, by our inflater in-process, by `7zz t` and by `7zz x -so`, and the
// Deflate entry by zlib. Times are the best of three runs; the ratio is 7zz's time over ours.
#include "Deflate64.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Tavro::Updater::Core::inflate64;

namespace {

// 128 shifted left by 20 bits, i.e. 128 MiB; gather stops each sample at this many bytes.
constexpr std::size_t sampleLimit = 128u << 20;

Bytes readFile(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Checking the stream after the write catches both a failed open and a failed write.
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

// The regular files under root whose names pass keep, in path order, up to sampleLimit bytes.
Bytes gather(const fs::path& root, const std::function<bool(const fs::path&)>& keep)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // Errors go to ec instead of throwing: any iteration error ends the walk with the files found
    // so far, and folders without permission are skipped. Links are left out, so only files
    // themselves are read.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && keep(it->path()))
            files.push_back(it->path());
    // Directory order is unspecified; sorting makes the sample the same from run to run on one
    // machine.
    std::sort(files.begin(), files.end());
    Bytes sample;
    for (const fs::path& file : files) {
        if (sample.size() >= sampleLimit)
            break;
        const Bytes data = readFile(file);
        // The last file is cut to fit: with 127 MiB gathered and a 3 MiB file next, only its first
        // 1 MiB is appended, so the sample ends at exactly sampleLimit.
        sample.insert(sample.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(data.size(), sampleLimit - sample.size())));
    }
    return sample;
}

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    // Every field read is bounds-checked, so a short or malformed archive throws instead of
    // reading past the buffer.
    if (at + 4 > b.size())
        throw std::runtime_error("zip archive too short");
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
// Goes through le32, so four bytes must be available from at, not just two.
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(le32(b, at) & 0xffff); }

struct Entry {
    Bytes stream; // the raw compressed data
    // method is the zip method number (measure expects 8 for Deflate, 9 for Deflate64); crc and
    // size describe the uncompressed data.
    std::uint32_t method, crc, size;
};

// The single entry of a small-enough zip archive without a comment, read through its
// central-directory record.
Entry onlyEntry(const Bytes& zip)
{
    // The end record is taken to be exactly the last 22 bytes, which holds only without an archive
    // comment; the size check runs first, so le32 is not reached on a shorter buffer.
    const std::size_t end = zip.size() - 22;
    if (zip.size() < 22 || le32(zip, end) != 0x06054b50)
        throw std::runtime_error("no end-of-central-directory record where expected");
    // Offset 16 of the end record is where the central directory starts.
    const std::size_t central = le32(zip, end + 16);
    if (le32(zip, central) != 0x02014b50)
        throw std::runtime_error("no central-directory record");
    // Central record fields: method at 10, CRC-32 at 16, compressed size at 20, uncompressed size
    // at 24, local header offset at 42.
    const std::uint32_t compressed = le32(zip, central + 20);
    const std::size_t local = le32(zip, central + 42);
    if (le32(zip, local) != 0x04034b50)
        throw std::runtime_error("no local header");
    // The data follows the 30-byte local header plus its own name and extra-field lengths, read
    // from the local header because they can differ from the central record's.
    const std::size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    return {Bytes(zip.begin() + static_cast<std::ptrdiff_t>(data),
                  zip.begin() + static_cast<std::ptrdiff_t>(data + compressed)),
            le16(zip, central + 10), le32(zip, central + 16), le32(zip, central + 24)};
}

Entry zipWith7zz(const fs::path& sample, const char* method, const fs::path& archive)
{
    // Removed first because 7zz a adds to an existing archive instead of replacing it.
    fs::remove(archive);
    const std::string command = "7zz a -tzip -mm=" + std::string(method) + " -mx=5 '" + archive.string() + "' '" +
                                sample.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("7zz failed: " + command);
    return onlyEntry(readFile(archive));
}

double bestSeconds(const std::function<void()>& run)
{
    // Starts far above any real time, so the first run always replaces it; the minimum of three
    // runs damps cache and scheduling noise.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::uint32_t inflateWithCrc(const Bytes& stream, bool crc)
{
    std::size_t position = 0;
    // zlib's crc32 with a null buffer returns the initial CRC value.
    uLong sum = crc32(0, nullptr, 0);
    inflate64(
        [&]() -> std::span<const std::uint8_t> {
            // The source hands out at most 1 MiB per call: a 2.5 MiB stream comes as 1, 1 and 0.5
            // MiB, then as empty spans once position reaches the end.
            const std::size_t n = std::min<std::size_t>(1 << 20, stream.size() - position);
            const std::span<const std::uint8_t> chunk(stream.data() + position, n);
            position += n;
            return chunk;
        },
        [&](std::span<const std::uint8_t> out) {
            // With crc false the sink does nothing with the output, so that timing is inflation
            // alone.
            if (crc)
                sum = crc32(sum, out.data(), static_cast<uInt>(out.size()));
        });
    return static_cast<std::uint32_t>(sum);
}

std::uint32_t zlibInflateWithCrc(const Bytes& stream)
{
    z_stream z{};
    // Negative window bits (-15) select a raw deflate stream without zlib header or trailer, which
    // is what a zip entry holds.
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    std::vector<std::uint8_t> out(256 * 1024);
    uLong sum = crc32(0, nullptr, 0);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int status;
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            throw std::runtime_error("zlib inflate failed");
        // The 256 KiB buffer is reused every round; only the bytes produced in this round,
        // out.size() - avail_out, enter the CRC.
        sum = crc32(sum, out.data(), static_cast<uInt>(out.size() - z.avail_out));
    } while (status != Z_STREAM_END);
    inflateEnd(&z);
    return static_cast<std::uint32_t>(sum);
}

void run7zz(const std::string& arguments)
{
    if (std::system(("7zz " + arguments + " >/dev/null").c_str()) != 0)
        throw std::runtime_error("7zz failed: " + arguments);
}

void measure(const std::string& name, const fs::path& sample, const fs::path& work)
{
    const fs::path deflate64Zip = work / (name + ".deflate64.zip");
    const fs::path deflateZip = work / (name + ".deflate.zip");
    const Entry d64 = zipWith7zz(sample, "Deflate64", deflate64Zip);
    const Entry d = zipWith7zz(sample, "Deflate", deflateZip);
    // If 7zz had chosen another method, such as storing, the timings would not measure inflation,
    // so the run stops.
    if (d64.method != 9 || d.method != 8)
        throw std::runtime_error(name + ": 7zz did not compress the sample");
    // Correctness is checked once against 7zz's CRC-32 before any timing.
    if (inflateWithCrc(d64.stream, true) != d64.crc)
        throw std::runtime_error(name + ": our output's CRC-32 differs from 7zz's");

    // Throughput is in uncompressed MiB, the same amount for every row.
    const double mib = d64.size / 1048576.0;
    const double ours = bestSeconds([&] { inflateWithCrc(d64.stream, true); });
    const double oursNoCrc = bestSeconds([&] { inflateWithCrc(d64.stream, false); });
    const double sevenTest = bestSeconds([&] { run7zz("t '" + deflate64Zip.string() + "'"); });
    const double sevenExtract = bestSeconds([&] { run7zz("x -so '" + deflate64Zip.string() + "'"); });
    const double zlib = bestSeconds([&] { zlibInflateWithCrc(d.stream); });

    std::printf("%s: %.1f MiB, Deflate64 stream %.1f MiB\n", name.c_str(), mib, d64.stream.size() / 1048576.0);
    const auto row = [&](const char* what, double seconds) {
        // The last column is 7zz t's time over the row's: 2.0 s against 0.5 s gives 4.00, and the
        // 7zz t row itself always shows 1.00.
        std::printf("  %-38s %7.3f s  %7.1f MiB/s  7zz t / this = %.2f\n", what, seconds, mib / seconds,
                    sevenTest / seconds);
    };
    row("inflate64 + CRC-32 (in-process)", ours);
    row("inflate64 alone", oursNoCrc);
    row("7zz t (process, CRC-32)", sevenTest);
    row("7zz x -so >/dev/null (process)", sevenExtract);
    row("zlib inflate + CRC-32, Deflate entry", zlib);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const fs::path work = fs::temp_directory_path() / "tavro-deflate64-bench";
        fs::create_directories(work);
        if (argc > 1) {
            // Each given file is measured under its file name, and its archives go into the work
            // folder.
            for (int i = 1; i < argc; ++i)
                measure(fs::path(argv[i]).filename().string(), argv[i], work);
        } else {
            const std::pair<const char*, Bytes> samples[] = {
                {"headers", gather("/usr/include", [](const fs::path&) { return true; })},
                {"libraries", gather("/usr/lib/x86_64-linux-gnu",
                                     [](const fs::path& p) { return p.filename().string().find(".so") != std::string::npos; })},
            };
            for (const auto& [name, data] : samples) {
                // A folder that is missing or yields no files gives an empty sample, which is
                // skipped.
                if (data.empty())
                    continue;
                const fs::path sample = work / name;
                writeFile(sample, data);
                measure(name, sample, work);
            }
        }
        // Reached only when every measurement succeeded; after a failure the work folder and its
        // archives stay behind.
        fs::remove_all(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "deflate64_bench: %s\n", e.what());
        // A failure prints its message and exits with 1; otherwise main ends with the implicit 0.
        return 1;
    }
}
