// Reads the resources of the real Tavro.Updater.Desktop.exe back through the Win32 resource and version
// APIs: the manifest, the icon group against the images of logo.ico, and the version block, all
// language-neutral; and, from its headers, that it is a windowed program needing only system DLLs.
#include "WinTest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Reads a little-endian 16-bit value, so the bytes 0x34 0x12 give 0x1234; it throws when fewer
// than two bytes remain, and every parser below reads only through it and read32, so a short or
// damaged input fails the test instead of reading outside the view.
std::uint16_t read16(std::string_view bytes, std::size_t at)
{
    if (at + 2 > bytes.size())
        throw std::runtime_error("read past the end");
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

// Low half first, then high half; its bounds check comes from the two read16 calls.
std::uint32_t read32(std::string_view bytes, std::size_t at)
{
    return read16(bytes, at) | static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16;
}

using Tavro::Updater::WinTest::fromUnixPath;

// The executable under test, as the build made it.
const std::wstring& desktopPath()
{
    // Built from the build-time path on the first call only; every later call returns the same
    // string.
    static const std::wstring path = fromUnixPath(TAVRO_DESKTOP_EXE);
    return path;
}

// The executable loaded for its resources only: mapped as an image, none of its code run.
HMODULE desktop()
{
    // FreeLibrary runs once, when the static below is destroyed at exit, so each view handed out
    // by resource() stays valid for the whole run.
    struct Free {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };
    static const std::unique_ptr<std::remove_pointer_t<HMODULE>, Free> module(LoadLibraryExW(
        desktopPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    // The static keeps a null handle if the load fails, so every later call throws again rather
    // than returning null.
    if (!module)
        throw std::runtime_error("cannot load the executable for its resources: " + std::to_string(GetLastError()));
    return module.get();
}

// A resource of the executable; it stays mapped as long as the executable is loaded.
std::string_view resource(LPCWSTR type, WORD id)
{
    // An absent resource gives an empty view; the tests assert that a view is non-empty before
    // they parse it.
    HRSRC found = FindResourceW(desktop(), MAKEINTRESOURCEW(id), type);
    if (!found)
        return {};
    const void* data = LockResource(LoadResource(desktop(), found));
    return {static_cast<const char*>(data), SizeofResource(desktop(), found)};
}

// Reads a file, given by its Unix path.
std::string sourceFile(std::string_view unixPath)
{
    std::ifstream in(std::filesystem::path(fromUnixPath(unixPath)), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + std::string(unixPath));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring resourceName(LPCWSTR name)
{
    // Integer identifiers become "#n", for example RT_ICON gives "#3", which is how the expected
    // map in ModuleHoldsExactlyTheManifestIconsAndVersionBlock names them.
    return IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name)) : name;
}

std::string narrow(std::wstring_view text)
{
    return {text.begin(), text.end()};  // the keys and values checked here are ASCII
}

// The pixel side of each of the six images, in the order that both logo.ico and the icon group
// list them; one byte is enough because a group entry stores width and height in one byte each.
constexpr std::uint8_t Sides[] = {128, 96, 64, 48, 32, 16};
// The byte size of each image: for side 128, a 40-byte header plus 128×128×4 colour bytes plus 128
// mask rows of 16 bytes gives 67624; for side 16, 40 + 1024 + 16×4 gives 1128.
constexpr std::uint32_t ImageSizes[] = {67624, 38056, 16936, 9640, 4264, 1128};

// The strings of the version block, in the order in which the block holds them.
const std::vector<std::pair<std::string, std::string>>& expectedStrings()
{
    // The order matters only to HoldsOneStringTableWithTheStringsInOrder; StringsAndTranslation
    // looks each key up by name.
    static const std::vector<std::pair<std::string, std::string>> strings = {
        {"CompanyName", "Tavro.Updater.Desktop"},
        {"FileDescription", "Tavro.Updater.Desktop"},
        {"FileVersion", "1.0.0.0"},
        {"InternalName", "Tavro.Updater.Desktop.dll"},
        {"LegalCopyright", " "},
        {"OriginalFilename", "Tavro.Updater.Desktop.dll"},
        {"ProductName", "Tavro.Updater.Desktop"},
        {"ProductVersion", "1.0.0+" TAVRO_SOURCE_REVISION},
        {"Assembly Version", "1.0.0.0"},
    };
    return strings;
}

TEST(Resources, ModuleHoldsExactlyTheManifestIconsAndVersionBlock)
{
    using Names = std::map<std::wstring, std::vector<std::wstring>>;
    // Keyed by resource type, each with its names in enumeration order, so a single comparison
    // also catches an extra type, an extra name or a missing one.
    Names found;
    EnumResourceTypesW(
        desktop(),
        [](HMODULE module, LPWSTR type, LONG_PTR param) -> BOOL {
            // operator[] creates the entry for a type before its names are listed, so a type with
            // no names still shows up as an empty vector.
            auto& names = (*reinterpret_cast<Names*>(param))[resourceName(type)];
            EnumResourceNamesW(
                module, type,
                [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
                    reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(resourceName(name));
                    return TRUE;
                },
                reinterpret_cast<LONG_PTR>(&names));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    const Names expected = {
        {L"#3", {L"#1", L"#2", L"#3", L"#4", L"#5", L"#6"}},  // RT_ICON
        {L"#14", {L"#32512"}},                                // RT_GROUP_ICON
        {L"#16", {L"#1"}},                                    // RT_VERSION
        {L"#24", {L"#1"}},                                    // RT_MANIFEST
    };
    EXPECT_EQ(found, expected);
}

TEST(Resources, AreLanguageNeutral)
{
    struct Case {
        const char* name;
        LPCWSTR type;
        WORD id;
    };
    const Case cases[] = {
        {"manifest", RT_MANIFEST, 1}, {"icon group", RT_GROUP_ICON, 32512}, {"icon 1", RT_ICON, 1},
        {"icon 2", RT_ICON, 2},       {"icon 3", RT_ICON, 3},               {"icon 4", RT_ICON, 4},
        {"icon 5", RT_ICON, 5},       {"icon 6", RT_ICON, 6},               {"version", RT_VERSION, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WORD> languages;
        // Each resource must exist, or the enumeration returns FALSE.
        EXPECT_TRUE(EnumResourceLanguagesW(
            desktop(), c.type, MAKEINTRESOURCEW(c.id),
            [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) -> BOOL {
                reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&languages)));
        // Exactly one language for each resource, so a second, localized copy of the same resource
        // would also fail.
        EXPECT_EQ(languages, std::vector<WORD>{MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)});
    }
}

TEST(Manifest, DeclaresWindows10AndNothingElse)
{
    std::string_view manifest = resource(RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty());
    // The embedded manifest must match the source file byte for byte, including its byte order
    // mark.
    EXPECT_EQ(manifest, sourceFile(TAVRO_MANIFEST_FILE));
    ASSERT_TRUE(manifest.starts_with("\xEF\xBB\xBF"));

    // The three-byte UTF-8 mark is dropped so that the searches below see only the XML.
    std::string text(manifest.substr(3));
    auto count = [&](std::string_view needle) {
        int n = 0;
        // Searching again from at + 1 also counts occurrences that overlap.
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    // One supportedOS element in total, and the next line requires that one to carry this Id.
    EXPECT_EQ(count("<supportedOS "), 1);
    EXPECT_EQ(count("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), 1);
    EXPECT_EQ(count("<compatibility "), 1);
    EXPECT_EQ(count("<application>"), 1);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(<assemblyIdentity\s[^>]*version="1\.0\.0\.0")")));

    // Lowercased so that the absent elements are found whatever their case.
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* absent : {"<requestedexecutionlevel", "<trustinfo", "<dpiaware", "<dpiawareness",
                               "<dependency", "<windowssettings"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(lower.find(absent), std::string::npos);
    }
}

TEST(IconGroup, HoldsTheSixImagesOfTheLogo)
{
    const std::string logo = sourceFile(TAVRO_LOGO_FILE);
    // The icon file header holds the type at offset 2 and the image count at offset 4.
    ASSERT_EQ(read16(logo, 2), 1);  // icon file
    ASSERT_EQ(read16(logo, 4), 6);

    std::string_view group = resource(RT_GROUP_ICON, 32512);
    // A 6-byte header followed by six 14-byte entries; a group entry ends in a 2-byte resource id,
    // while an entry in the .ico file ends in a 4-byte file offset, so that one is 16 bytes.
    ASSERT_EQ(group.size(), 6u + 6 * 14);
    EXPECT_EQ(read16(group, 0), 0);
    EXPECT_EQ(read16(group, 2), 1);
    EXPECT_EQ(read16(group, 4), 6);

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // For image 3 (i = 2), the group entry starts at 34 and the file entry at 38.
        const std::size_t entry = 6 + 14 * i;
        const std::size_t fileEntry = 6 + 16 * i;
        EXPECT_EQ(static_cast<std::uint8_t>(group[entry]), Sides[i]);
        EXPECT_EQ(static_cast<std::uint8_t>(group[entry + 1]), Sides[i]);
        EXPECT_EQ(group[entry + 2], 0);                // colour count
        EXPECT_EQ(read16(group, entry + 4), 1);        // planes
        EXPECT_EQ(read16(group, entry + 6), 32);       // bits per pixel
        EXPECT_EQ(read32(group, entry + 8), ImageSizes[i]);
        const WORD id = read16(group, entry + 12);
        // The ids must run 1 to 6 in order, matching the RT_ICON names that the module enumeration
        // expects.
        EXPECT_EQ(id, i + 1);

        // The file entry holds the image's size at +8 and its offset at +12, so this picks out the
        // image's bytes from logo.ico.
        const std::string_view expected =
            std::string_view(logo).substr(read32(logo, fileEntry + 12), read32(logo, fileEntry + 8));
        ASSERT_EQ(expected.size(), ImageSizes[i]);
        std::string_view icon = resource(RT_ICON, id);
        EXPECT_EQ(icon.size(), ImageSizes[i]);
        EXPECT_TRUE(icon == expected) << "RT_ICON " << id << " differs from the image in logo.ico";
        // An uncompressed 32-bit bitmap whose height counts the colour rows and the mask rows.
        ASSERT_GE(icon.size(), 40u);
        // The header size is at 0, the width at 4, the height at 8, the bit count at 14 and the
        // compression at 16.
        EXPECT_EQ(read32(icon, 0), 40u);
        EXPECT_EQ(read32(icon, 4), Sides[i]);
        EXPECT_EQ(read32(icon, 8), 2u * Sides[i]);
        EXPECT_EQ(read16(icon, 14), 32);
        EXPECT_EQ(read32(icon, 16), static_cast<std::uint32_t>(BI_RGB));
    }
}

// The version block as the version APIs hand it out for this executable file.
class VersionBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring& path = desktopPath();
        DWORD ignored = 0;
        // The block is sized first, then fetched; an ASSERT failing in SetUp also stops the test
        // body.
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u);
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    }

    // Returns an empty view when the key is absent; the view's size is the length the API reports,
    // not always a byte count.
    std::string_view query(const std::wstring& key)
    {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), key.c_str(), &value, &length))
            return {};
        return {static_cast<const char*>(value), length};
    }

    std::vector<char> data;
};

TEST_F(VersionBlock, FixedPart)
{
    // The root key "\\" gives the fixed part of the block.
    std::string_view fixed = query(L"\\");
    ASSERT_EQ(fixed.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, fixed.data(), sizeof info);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    // The high word holds the major number and the low word the minor, so 0x00010000 with a low
    // part of 0 reads as 1.0.0.0.
    EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(info.dwFileVersionLS, 0u);
    EXPECT_EQ(info.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(info.dwProductVersionLS, 0u);
    EXPECT_EQ(info.dwFileFlags, 0u);
    EXPECT_EQ(info.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(info.dwFileSubtype, 0u);
}

TEST_F(VersionBlock, StringsAndTranslation)
{
    std::string_view translation = query(L"\\VarFileInfo\\Translation");
    // One 4-byte pair: a language word then a code-page word; written as two hexadecimal words,
    // they form the table name "000004b0" queried below.
    ASSERT_EQ(translation.size(), 4u);
    EXPECT_EQ(read16(translation, 0), 0x0000);
    EXPECT_EQ(read16(translation, 2), 0x04b0);

    for (const auto& [key, expected] : expectedStrings()) {
        SCOPED_TRACE(key);
        std::string_view value = query(L"\\StringFileInfo\\000004b0\\" + std::wstring(key.begin(), key.end()));
        ASSERT_FALSE(value.empty());
        std::wstring_view text(reinterpret_cast<const wchar_t*>(value.data()), value.size());
        // The length counts characters, with the terminator where the block stores one.
        if (!text.empty() && text.back() == L'\0')
            text.remove_suffix(1);
        EXPECT_EQ(narrow(text), expected);
    }
    std::string_view product = query(L"\\StringFileInfo\\000004b0\\ProductVersion");
    std::wstring_view text(reinterpret_cast<const wchar_t*>(product.data()), product.size());
    // Checks the shape on every build: "1.0.0+" followed by 40 lowercase hexadecimal digits, cut
    // at the first NUL.
    EXPECT_TRUE(std::regex_match(narrow(text.substr(0, text.find(L'\0'))), std::regex(R"(1\.0\.0\+[0-9a-f]{40})")));
}

TEST_F(VersionBlock, ProductVersionNamesTheRevisionGitReports)
{
    // An empty TAVRO_GIT_HEAD means there is no revision to compare, so the test is skipped rather
    // than failed.
    if (std::string_view(TAVRO_GIT_HEAD).empty())
        GTEST_SKIP() << "the source tree is not a git checkout";
    std::string_view product = query(L"\\StringFileInfo\\000004b0\\ProductVersion");
    std::wstring_view text(reinterpret_cast<const wchar_t*>(product.data()), product.size());
    EXPECT_EQ(narrow(text.substr(0, text.find(L'\0'))), "1.0.0+" TAVRO_GIT_HEAD);
}

// One node of the raw version resource: its key, its text value, and its children.
struct Node {
    std::string key;
    std::string text;
    std::vector<Node> children;
};

// Parses a VS_VERSIONINFO-shaped node: length, value length, type, key, padding, value, padding, children.
Node parseNode(std::string_view bytes)
{
    const std::size_t length = read16(bytes, 0);
    const std::size_t valueLength = read16(bytes, 2);
    // Type 1 marks a text value, whose value length counts 16-bit characters rather than bytes.
    const bool isText = read16(bytes, 4) == 1;
    if (length < 6 || length > bytes.size())
        throw std::runtime_error("node length out of range");
    // Clipping to the node's own length keeps its children, and any read, inside it.
    bytes = bytes.substr(0, length);
    Node node;
    std::size_t at = 6;
    // The key is NUL-terminated UTF-16, narrowed one character at a time.
    for (std::uint16_t c; (c = read16(bytes, at)) != 0; at += 2)
        node.key += static_cast<char>(c);
    // Steps over the terminator and pads to a multiple of 4 from the node's start: for
    // "VS_VERSION_INFO", the terminator sits at 36, and (36 + 2 + 3) & ~3 gives 40.
    at = (at + 2 + 3) & ~std::size_t{3};
    const std::size_t valueBytes = isText ? valueLength * 2 : valueLength;
    if (isText) {
        for (std::size_t i = 0; i < valueLength; ++i) {
            // NULs are dropped wherever they occur, so a stored terminator never reaches
            // node.text.
            if (std::uint16_t c = read16(bytes, at + 2 * i); c != 0)
                node.text += static_cast<char>(c);
        }
    }
    at = (at + valueBytes + 3) & ~std::size_t{3};
    while (at < length) {
        Node child = parseNode(bytes.substr(at));
        // The next child starts at this child's length rounded up to a multiple of 4, read from
        // its first word.
        at += (read16(bytes, at) + 3) & ~std::size_t{3};
        node.children.push_back(std::move(child));
    }
    return node;
}

TEST(VersionResource, HoldsOneStringTableWithTheStringsInOrder)
{
    // Both the strings and their order come from the raw bytes here, not through the version APIs.
    const Node root = parseNode(resource(RT_VERSION, 1));
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.children.size(), 2u);
    const Node& strings = root.children[0];
    const Node& variables = root.children[1];
    EXPECT_EQ(strings.key, "StringFileInfo");
    EXPECT_EQ(variables.key, "VarFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    EXPECT_EQ(strings.children[0].key, "000004b0");
    std::vector<std::pair<std::string, std::string>> found;
    for (const Node& value : strings.children[0].children)
        found.emplace_back(value.key, value.text);
    EXPECT_EQ(found, expectedStrings());
    ASSERT_EQ(variables.children.size(), 1u);
    EXPECT_EQ(variables.children[0].key, "Translation");
}

// The headers of a PE32+ file and the DLL names of its import and delay-import tables.
struct PeFile {
    std::uint16_t machine = 0;
    // Stays the magic value read from the file when it is not 0x20b (PE32+); readPe then returns
    // early, leaving the subsystem at 0 and the import list empty.
    std::uint16_t magic = 0;
    std::uint16_t subsystem = 0;
    std::vector<std::string> imports;
};

PeFile readPe(std::string_view bytes)
{
    if (bytes.substr(0, 2) != "MZ")
        throw std::runtime_error("no DOS header");
    // Offset 0x3c of the DOS header holds the file offset of the PE signature.
    const std::size_t nt = read32(bytes, 0x3c);
    if (bytes.substr(nt, 4) != std::string_view("PE\0\0", 4))
        throw std::runtime_error("no PE signature");
    PeFile pe;
    pe.machine = read16(bytes, nt + 4);
    const std::size_t sections = read16(bytes, nt + 6);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const std::size_t optional = nt + 24;
    pe.magic = read16(bytes, optional);
    if (pe.magic != 0x20b)
        return pe;
    pe.subsystem = read16(bytes, optional + 68);
    // The count of data directories, which start at optional + 112 and take 8 bytes each: a 4-byte
    // address, then a size.
    const std::size_t directories = read32(bytes, optional + 108);
    // The section table follows the optional header, whose size the file header gives at nt + 20.
    const std::size_t sectionTable = optional + read16(bytes, nt + 20);

    // Relative virtual address to file offset, through the section that holds it.
    auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < sections; ++i) {
            const std::size_t header = sectionTable + 40 * i;
            const std::uint32_t start = read32(bytes, header + 12);
            // The larger of the virtual size and the raw size, so an address in either part still
            // maps to a section.
            const std::uint32_t size = std::max(read32(bytes, header + 8), read32(bytes, header + 16));
            if (rva >= start && rva < start + size)
                return read32(bytes, header + 20) + (rva - start);
        }
        throw std::runtime_error("address outside every section");
    };
    auto nameAt = [&](std::uint32_t rva) {
        const std::size_t at = offsetOf(rva);
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos)
            throw std::runtime_error("unterminated name");
        return std::string(bytes.substr(at, end - at));
    };
    // Import directory (index 1): 20-byte descriptors, the DLL name at 12, ended by a zero one.
    if (directories > 1 && read32(bytes, optional + 112 + 8) != 0) {
        // The loop ends at the first descriptor whose name field is zero.
        for (std::size_t at = offsetOf(read32(bytes, optional + 112 + 8)); read32(bytes, at + 12) != 0; at += 20)
            pe.imports.push_back(nameAt(read32(bytes, at + 12)));
    }
    // Delay-import directory (index 13): 32-byte descriptors, the DLL name at 4.
    if (directories > 13 && read32(bytes, optional + 112 + 13 * 8) != 0) {
        for (std::size_t at = offsetOf(read32(bytes, optional + 112 + 13 * 8)); read32(bytes, at + 4) != 0; at += 32)
            pe.imports.push_back(nameAt(read32(bytes, at + 4)));
    }
    return pe;
}

PeFile desktopPe()
{
    std::ifstream in(std::filesystem::path(desktopPath()), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the executable");
    // The whole file is read into memory, so every offset that readPe computes is checked against
    // it.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return readPe(bytes);
}

TEST(Executable, IsAWindowedX64Program)
{
    const PeFile pe = desktopPe();
    EXPECT_EQ(pe.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(pe.magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// DLLs that every Windows 10 x64 installation has. Wine's system folder holds more (zlib1.dll
// among them), so its contents cannot say what Windows has.
const std::set<std::string> WindowsDlls = {
    "advapi32.dll", "authz.dll",    "bcrypt.dll",   "cfgmgr32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "d2d1.dll",     "d3d11.dll",    "d3d12.dll",    "d3d9.dll",     "dnsapi.dll",   "dwmapi.dll",   "dwrite.dll",
    "dxgi.dll",     "gdi32.dll",    "gdiplus.dll",  "imm32.dll",    "iphlpapi.dll", "kernel32.dll", "mpr.dll",
    "msimg32.dll",  "msvcrt.dll",   "ncrypt.dll",   "netapi32.dll", "ntdll.dll",    "ole32.dll",    "oleacc.dll",
    "oleaut32.dll", "opengl32.dll", "propsys.dll",  "psapi.dll",    "rpcrt4.dll",   "secur32.dll",  "setupapi.dll",
    "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "user32.dll",   "userenv.dll",  "usp10.dll",    "uxtheme.dll",
    "version.dll",  "winhttp.dll",  "wininet.dll",  "winmm.dll",    "winspool.drv", "wintrust.dll", "ws2_32.dll",
    "wtsapi32.dll",
};

// One file: every DLL it names is one of the system's own (or an API set, which the loader maps to
// one), none that would have to ship beside it; and the loader finds each in the system folder.
TEST(Executable, NeedsNoDllBesideTheSystemsOwn)
{
    const PeFile pe = desktopPe();
    // Lowercased, because import tables may spell a DLL name in any case, and the set below is
    // lowercase.
    std::set<std::string> lower;
    for (const std::string& name : pe.imports) {
        std::string l = name;
        for (char& c : l)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lower.insert(l);
    }
    // Guards against a parse that found no imports at all, which would otherwise pass the loop
    // vacuously.
    EXPECT_TRUE(lower.count("kernel32.dll")) << "the import table was not read";
    for (const std::string& name : lower) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(WindowsDlls.count(name) || name.starts_with("api-ms-win-")) << name << " is no DLL of Windows";
        const std::wstring wide(name.begin(), name.end());
        // LOAD_LIBRARY_SEARCH_SYSTEM32 searches only the system folder, so a DLL placed beside the
        // test cannot satisfy it.
        const HMODULE found = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        EXPECT_TRUE(found) << name << " is not among the system's DLLs";
        if (found)
            FreeLibrary(found);
    }
}

}  // namespace
