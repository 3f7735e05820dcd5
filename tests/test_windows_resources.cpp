// SPDX-License-Identifier: MIT
// The resources every Windows program carries: version information that
// agrees with the version the programs show, the icon Explorer and the
// window use, and a manifest whose UTF-8 code page reaches the narrow Win32
// calls (argv, fopen, CreateFileA) that std::string paths go through.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The program these resources were built into, as a data file.
class Module {
public:
    explicit Module(const std::wstring& path) : handle_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Module()
    {
        if (handle_)
            FreeLibrary(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    HMODULE get() const { return handle_; }

private:
    HMODULE handle_;
};

std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), int(wide.size())));
    return wide;
}

std::string Narrow(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::vector<char> VersionBlock(const std::wstring& path)
{
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data()))
        block.clear();
    return block;
}

std::string VersionString(std::vector<char>& block, const wchar_t* key)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
        return {};
    return Narrow(static_cast<const wchar_t*>(value));
}

struct Program {
    const char* path;
    const char* file;
};

void PrintTo(const Program& p, std::ostream* out) { *out << p.file; }

class ProgramResources : public testing::TestWithParam<Program> {};

// The window's title and --version print PELMORA_VERSION; Explorer, the
// installer and support questions read the resource: they must be one.
TEST_P(ProgramResources, VersionInformationIsTheProjectVersion)
{
    std::vector<char> block = VersionBlock(Wide(GetParam().path));
    ASSERT_FALSE(block.empty()) << GetParam().path << " carries no version information";
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u", unsigned(HIWORD(fixed->dwFileVersionMS)),
                  unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
                  unsigned(LOWORD(fixed->dwFileVersionLS)));
    EXPECT_EQ(std::string(numbers), PELMORA_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ(VersionString(block, L"FileVersion"), PELMORA_VERSION);
    EXPECT_EQ(VersionString(block, L"ProductName"), "Pelmora");
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), GetParam().file);
    EXPECT_FALSE(VersionString(block, L"FileDescription").empty());
}

// Qt's windows take the icon named IDI_ICON1; Explorer the first group. It
// must hold the sizes Windows asks for (16 and 32 px lists, 48 px icons
// view, 256 px large views).
TEST_P(ProgramResources, IconHoldsTheSizesWindowsShows)
{
    const Module module(Wide(GetParam().path));
    ASSERT_NE(module.get(), nullptr);
    for (const int size : {16, 32, 48, 256}) {
        HICON icon = static_cast<HICON>(LoadImageW(module.get(), L"IDI_ICON1", IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size << " px";
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// The manifest asks for what the programs rely on; wine does not act on
// every entry, so the text is checked here and its code page below.
TEST_P(ProgramResources, ManifestAsksForUtf8DpiAwarenessAndNoElevation)
{
    const Module module(Wide(GetParam().path));
    ASSERT_NE(module.get(), nullptr);
    HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no application manifest";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
    const std::string manifest(bytes, SizeofResource(module.get(), found));
    for (const char* wanted : {"<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
                               ">PerMonitorV2</dpiAwareness>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                               "<requestedExecutionLevel level=\"asInvoker\""})
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
}

INSTANTIATE_TEST_SUITE_P(, ProgramResources, testing::Values(PELMORA_WINDOWS_PROGRAMS));

// This test program carries the same manifest: the ANSI code page is UTF-8,
// so a UTF-8 file name given to a narrow call names the file a wide call finds.
TEST(Utf8CodePage, NarrowCallsTakeUtf8Names)
{
    EXPECT_EQ(GetACP(), UINT(CP_UTF8));
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::string name = Narrow(folder) + "pelmora-\xe8\xaf\x95\xe9\xaa\x8c-\xce\xb1.bin";  // 试验, alpha
    std::FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "fopen refused a UTF-8 name";
    std::fclose(file);
    const std::wstring wide = Wide(name);
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << "the file has another name";
    DeleteFileW(wide.c_str());
}

}  // namespace
