// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <csignal>
#endif
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "files/image_files.h"
#include "files/same_file.h"
#include "image/defaults.h"
#include "support/disk_full.h"
#include "support/recording_services.h"

using namespace pelmora;
using test::RecordingServices;
namespace fs = std::filesystem;

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("pelmora_files_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        buffer.fill(0x5A);
    }
    void TearDown() override
    {
#ifndef _WIN32
        ::chmod(dir.c_str(), 0755);
#endif
        fs::remove_all(dir);
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool AllFF(unsigned from, unsigned to = kImageBytes) const
    {
        return std::all_of(buffer.begin() + from, buffer.begin() + to, [](auto b) { return b == 0xFF; });
    }

    fs::path dir;
    RomImageBytes buffer;
    RecordingServices services;
};

TEST_F(ImageFilesTest, BinLongerThanTheEepromLoadsItsStart)
{
    std::string content(300, '\0');
    for (int i = 0; i < 300; ++i)
        content[i] = static_cast<char>(i);
    ASSERT_EQ(ReadBinFile(Write("a.bin", content), buffer, 256, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is greater than 256 bytes, read only the first 256 bytes!"});
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i));
    EXPECT_TRUE(AllFF(256));
}

TEST_F(ImageFilesTest, EmptyBinLeavesTheBufferErased)
{
    ASSERT_EQ(ReadBinFile(Write("e.bin", ""), buffer, 512, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is only 0 bytes, the remaining 512 bytes used to add 0xff"});
    EXPECT_TRUE(AllFF(0));
}

TEST_F(ImageFilesTest, BinOfExactSizeShowsNoBox)
{
    ASSERT_EQ(ReadBinFile(Write("x.bin", std::string(1024, '\x11')), buffer, 1024, services), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(buffer[1023], 0x11);
    EXPECT_TRUE(AllFF(1024));
}

TEST_F(ImageFilesTest, UnreadableFilesLeaveTheBufferUntouched)
{
    const auto before = buffer;
    EXPECT_EQ(ReadBinFile((dir / "missing.bin").string(), buffer, 256, services), 1);
    EXPECT_EQ(ReadHexFile((dir / "missing.hex").string(), buffer, 256, services), 1);
    EXPECT_EQ(ReadBinFile(dir.string(), buffer, 256, services), 1);  // a folder
    EXPECT_EQ(buffer, before);
    EXPECT_TRUE(services.boxes.empty());
}

#ifndef _WIN32  // no FIFO, no /dev/zero
// Only regular files are read: a FIFO without a writer would block the
// reader forever, /dev/zero would fill the memory. Both, and a file far
// larger than any image, fail at once like a file that cannot be opened.
TEST_F(ImageFilesTest, NonRegularAndHugeFilesFailAtOnce)
{
    const auto fifo = (dir / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = (dir / "huge.bin").string();
    std::ofstream(huge, std::ios::binary).close();
    fs::resize_file(huge, kMaxImageFileBytes + 1);  // sparse: costs no disk
    const auto before = buffer;
    ::alarm(20);  // a reader that hangs ends the test program instead of the run
    for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
        EXPECT_EQ(ReadBinFile(path, buffer, 256, services), 1) << path;
        EXPECT_EQ(ReadHexFile(path, buffer, 256, services), 1) << path;
    }
    ::alarm(0);
    EXPECT_EQ(buffer, before);
    EXPECT_TRUE(services.boxes.empty());
}

#endif

TEST_F(ImageFilesTest, AFileUpToTheCapIsRead)
{
    const auto path = (dir / "big.bin").string();
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, kMaxImageFileBytes);
    ASSERT_EQ(ReadBinFile(path, buffer, 256, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is greater than 256 bytes, read only the first 256 bytes!"});
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 256, [](auto b) { return b == 0; }));
}

// A size beyond the buffer (a caller's mistake) reads no further than the
// buffer, and both readers say the same about the same bytes.
TEST_F(ImageFilesTest, BothReadersClampTheSizeToTheBuffer)
{
    struct Guarded {
        RomImageBytes buffer;
        std::array<std::uint8_t, 2048> guard;
    };
    std::string bytes(3000, '\0');
    std::string digits;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 11);
        digits += FormatHexImage(reinterpret_cast<const std::uint8_t*>(&bytes[i]), 1);
    }
    const std::vector<std::string> tooLong{"File length is greater than 2048 bytes, read only the first 2048 bytes!"};
    const auto bin = Write("long.bin", bytes);
    const auto hex = Write("long.hex", digits);
    for (const bool isHex : {false, true}) {
        auto guarded = std::make_unique<Guarded>();
        guarded->guard.fill(0xA5);
        RecordingServices seen;
        const int result = isHex ? ReadHexFile(hex, guarded->buffer, 4096, seen)
                                 : ReadBinFile(bin, guarded->buffer, 4096, seen);
        ASSERT_EQ(result, 0) << (isHex ? "hex" : "bin");
        EXPECT_EQ(seen.Texts(), tooLong) << (isHex ? "hex" : "bin");
        EXPECT_TRUE(std::equal(guarded->buffer.begin(), guarded->buffer.end(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data())));
        EXPECT_TRUE(std::all_of(guarded->guard.begin(), guarded->guard.end(), [](auto b) { return b == 0xA5; }))
            << (isHex ? "hex" : "bin") << " wrote past the buffer";
    }
}

struct HexCase {
    const char* name;
    std::string text;
    unsigned size;
    int result;
    std::vector<std::uint8_t> bytes;  // expected at the start of the buffer
    std::vector<std::string> boxes;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexReaderTest : public ImageFilesTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexReaderTest, ReadsDigitPairs)
{
    const auto& c = GetParam();
    EXPECT_EQ(ReadHexFile(Write("t.hex", c.text), buffer, c.size, services), c.result);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + c.bytes.size()), c.bytes);
    EXPECT_TRUE(AllFF(static_cast<unsigned>(c.bytes.size())));
    EXPECT_EQ(services.Texts(), c.boxes);
}

const std::string kShort253 = "File length is only 3 bytes, the remaining 253 bytes used to add 0xff";

INSTANTIATE_TEST_SUITE_P(
    Cases, HexReaderTest,
    ::testing::Values(
        HexCase{"spaced", "c7 61\r\nfc", 256, 0, {0xC7, 0x61, 0xFC}, {kShort253}},
        HexCase{"split_pair", "C 7", 256, 0, {0xC7},
                {"File length is only 1 bytes, the remaining 255 bytes used to add 0xff"}},
        HexCase{"tabs_and_case", "\tAb\t\n0a", 256, 0, {0xAB, 0x0A},
                {"File length is only 2 bytes, the remaining 254 bytes used to add 0xff"}},
        HexCase{"prefix_fails", "0xC7", 256, 1, {}, {}},
        HexCase{"letter_after_bytes_fails", "C7 61 g", 256, 1, {0xC7, 0x61}, {}},
        HexCase{"odd_digits_fail", "C7A", 256, 1, {0xC7}, {}},
        HexCase{"empty", "", 256, 0, {},
                {"File length is only 0 bytes, the remaining 256 bytes used to add 0xff"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFilesTest, HexWithMoreLinesLoadsTheFirstBytesAndIgnoresTrailingGarbage)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "A5\r\n";
    ASSERT_EQ(ReadHexFile(Write("long.hex", text), buffer, 256, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is greater than 256 bytes, read only the first 256 bytes!"});
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 256, [](auto b) { return b == 0xA5; }));
    EXPECT_TRUE(AllFF(256));

    services.boxes.clear();
    ASSERT_EQ(ReadHexFile(Write("garbage.hex", std::string(512, '0') + "zz!"), buffer, 256, services), 0);
    EXPECT_TRUE(services.boxes.empty());  // no digit after the 256th byte: no warning, no check
}

TEST_F(ImageFilesTest, HexWriterRoundTripsTheDefaultImage)
{
    RomImageBytes image;
    image.fill(0xFF);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    const auto path = (dir / "out.hex").string();
    ASSERT_EQ(WriteHexFile(path, image.data(), 256), WriteResult::Ok);
    const auto text = Slurp(path);
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(0, 8), "C7\r\n61\r\n");
    ASSERT_EQ(ReadHexFile(path, buffer, 256, services), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 256, buffer.begin()));
}

TEST_F(ImageFilesTest, BinWriterWritesExactlyTheEepromSizeAndReplaces)
{
    RomImageBytes image;
    for (unsigned i = 0; i < kImageBytes; ++i)
        image[i] = static_cast<std::uint8_t>(i ^ 0x3C);
    const auto path = Write("out.bin", std::string(4000, 'x'));
    ASSERT_EQ(WriteBinFile(path, image.data(), 512), WriteResult::Ok);
    const auto content = Slurp(path);
    ASSERT_EQ(content.size(), 512u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, reinterpret_cast<const std::uint8_t*>(content.data())));
    // no temporary file stays behind
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ImageFilesTest, FailedWritesReportAndKeepTheOldFile)
{
    RomImageBytes image{};
    // A folder that does not exist cannot take a file. (A folder the user
    // may not write: FolderTheUserMayNotWrite below.)
    EXPECT_EQ(WriteBinFile((dir / "no" / "such.bin").string(), image.data(), 256), WriteResult::CannotCreate);
    EXPECT_EQ(WriteHexFile((dir / "no" / "such.hex").string(), image.data(), 256), WriteResult::CannotCreate);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(ImageFilesTest, AWriteThatRunsOutOfSpaceFailsAndKeepsTheOldFile)
{
    // The disk fills up part way through the write.
    const auto path = Write("old.hex", "previous");
    RomImageBytes image{};
    const WriteResult result = [&] {
        const test::DiskFullAfter full(100);
        return WriteHexFile(path, image.data(), 256);
    }();
    EXPECT_EQ(result, WriteResult::Failed);
    EXPECT_EQ(Slurp(path), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// --- saving over links, modes and folders the user may not write ----------------

struct LinkCase {
    const char* name;
    // Builds the links in `dir` and returns {path saved to, file expected to be written}.
    std::function<std::pair<fs::path, fs::path>(const fs::path& dir)> build;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SaveOverLink : public ImageFilesTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SaveOverLink, WritesTheFileItPointsToAndKeepsTheLink)
{
    const auto [saved, written] = GetParam().build(dir);
    const fs::path link = fs::read_symlink(saved);
    RomImageBytes image;
    image.fill(0x42);
    ASSERT_EQ(WriteBinFile(saved.string(), image.data(), 256), WriteResult::Ok);
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(saved)));
    EXPECT_EQ(fs::read_symlink(saved), link);
    EXPECT_EQ(Slurp(written.string()), std::string(256, '\x42'));
    ASSERT_EQ(WriteHexFile(saved.string(), image.data(), 2), WriteResult::Ok);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(saved)));
    EXPECT_EQ(Slurp(written.string()), "42\r\n42\r\n");
    // no temporary file stays behind, here or beside the file written
    for (const auto& folder : {dir, dir / "other"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".bin."), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Links, SaveOverLink, ::testing::Values(
    LinkCase{"Relative", [](const fs::path& d) {
        fs::create_directories(d / "other");
        std::ofstream(d / "real.bin") << "previous";
        fs::create_symlink("real.bin", d / "link.bin");
        return std::pair{d / "link.bin", d / "real.bin"};
    }},
    LinkCase{"RelativeIntoAnotherFolder", [](const fs::path& d) {
        fs::create_directories(d / "other");
        std::ofstream(d / "other" / "real.bin") << "previous";
        fs::create_symlink("other/real.bin", d / "link.bin");
        return std::pair{d / "link.bin", d / "other" / "real.bin"};
    }},
    LinkCase{"AbsoluteChainOfTwo", [](const fs::path& d) {
        fs::create_directories(d / "other");
        std::ofstream(d / "other" / "real.bin") << "previous";
        fs::create_symlink(d / "other" / "real.bin", d / "other" / "middle.bin");
        fs::create_symlink(d / "other" / "middle.bin", d / "link.bin");
        return std::pair{d / "link.bin", d / "other" / "real.bin"};
    }},
    LinkCase{"DanglingCreatesItsTarget", [](const fs::path& d) {
        fs::create_directories(d / "other");
        fs::create_symlink("other/new.bin", d / "link.bin");
        return std::pair{d / "link.bin", d / "other" / "new.bin"};
    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFilesTest, ALoopOfLinksIsNotReplaced)
{
    fs::create_symlink("b.bin", dir / "a.bin");
    fs::create_symlink("a.bin", dir / "b.bin");
    RomImageBytes image{};
    EXPECT_EQ(WriteBinFile((dir / "a.bin").string(), image.data(), 256), WriteResult::CannotCreate);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "a.bin")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "b.bin")));
}

#ifndef _WIN32  // modes, other users, FIFOs, sockets and devices are POSIX's
TEST_F(ImageFilesTest, ANewFileFollowsTheUmaskAndAReplacedFileKeepsItsMode)
{
    const mode_t saved = ::umask(027);
    RomImageBytes image{};
    const auto fresh = dir / "new.bin";
    const auto old = Write("old.hex", "previous");
    ::chmod(old.c_str(), 0604);
    const WriteResult first = WriteBinFile(fresh.string(), image.data(), 256);
    const WriteResult second = WriteHexFile(old, image.data(), 256);
    const mode_t during = ::umask(saved);
    EXPECT_EQ(during, 027);  // the writers leave the process's umask alone
    ASSERT_EQ(first, WriteResult::Ok);
    ASSERT_EQ(second, WriteResult::Ok);
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// Runs `action` in a child process that has become nobody, and returns what
// it returned; nullopt when the child cannot drop its privileges.
std::optional<std::vector<WriteResult>> RunAsNobody(const std::function<std::vector<WriteResult>()>& action)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const auto results = action();
        const auto bytes = static_cast<ssize_t>(results.size() * sizeof(WriteResult));
        ::_exit(::write(pipeFds[1], results.data(), static_cast<std::size_t>(bytes)) == bytes ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::vector<WriteResult> results;
    WriteResult one;
    while (::read(pipeFds[0], &one, sizeof one) == static_cast<ssize_t>(sizeof one))
        results.push_back(one);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return results;
}

std::optional<std::vector<WriteResult>> RunAsNobodyWhenRoot(const std::function<std::vector<WriteResult>()>& action)
{
    return ::geteuid() == 0 ? RunAsNobody(action) : std::optional(action());
}

// Runs `action` as a user who may not write `folder`, and returns what it
// returned. Root may write anywhere, so as root the action runs as nobody;
// otherwise here, with the folder read-only.
std::optional<std::vector<WriteResult>> RunAsUserWhoMayNotWrite(const fs::path& folder,
                                                                const std::function<std::vector<WriteResult>()>& action)
{
    if (::geteuid() == 0)
        return RunAsNobody(action);
    ::chmod(folder.c_str(), 0555);
    auto results = action();
    ::chmod(folder.c_str(), 0755);
    return results;
}

TEST_F(ImageFilesTest, FolderTheUserMayNotWrite)
{
    // The folder belongs to someone else (or is read-only); "mine" files the
    // user may write, "theirs" not.
    const auto folder = dir / "locked";
    fs::create_directories(folder);
    const auto mine = Write("locked/mine.bin", std::string(4000, 'p'));
    const auto mineHex = Write("locked/mine.hex", "previous");
    const auto theirs = Write("locked/theirs.bin", "previous");
    const auto fresh = (folder / "new.bin").string();
    ::chmod(theirs.c_str(), 0444);
    if (::geteuid() == 0) {
        ::chown(mine.c_str(), 65534, 65534);
        ::chown(mineHex.c_str(), 65534, 65534);
    }
    struct stat before;
    ASSERT_EQ(::stat(mine.c_str(), &before), 0);
    RomImageBytes image;
    image.fill(0x6B);

    const auto results = RunAsUserWhoMayNotWrite(folder, [&] {
        std::vector<WriteResult> r;
        r.push_back(WriteBinFile(mine, image.data(), 256));
        r.push_back(WriteBinFile(theirs, image.data(), 256));
        r.push_back(WriteBinFile(fresh, image.data(), 256));
        // A write in place that fails part way (as on a full disk) says so.
        {
            const test::DiskFullAfter full(100);
            r.push_back(WriteHexFile(mineHex, image.data(), 256));
        }
        return r;
    });
    if (!results)
        GTEST_SKIP() << "cannot run as a user without write access to the folder (dropping to uid 65534 failed)";
    ASSERT_EQ(results->size(), 4u);

    // A file the user may write is written in place: same file, new content.
    EXPECT_EQ((*results)[0], WriteResult::Ok);
    struct stat after;
    ASSERT_EQ(::stat(mine.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Slurp(mine), std::string(256, '\x6B'));
    // A file the user may not write is refused as such; a new file cannot be had.
    EXPECT_EQ((*results)[1], WriteResult::NotWritable);
    EXPECT_EQ(Slurp(theirs), "previous");
    EXPECT_EQ((*results)[2], WriteResult::CannotCreate);
    EXPECT_FALSE(fs::exists(fresh));
    // Written in place, a failure part way cannot keep the old content: it says so.
    EXPECT_EQ((*results)[3], WriteResult::Damaged);
    // nothing else appeared in the folder
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// A reader that goes away part way fails the save; it must not end the
// program with SIGPIPE.
TEST_F(ImageFilesTest, AFifoWhoseReaderLeavesFailsTheSave)
{
    const auto fifo = (dir / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    // With a writer of the test's own the reader waits for data instead of
    // seeing the end at once.
    const int keepOpen = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keepOpen, 0);
    // Far more than a pipe holds: the writer is still writing when the reader leaves.
    const std::vector<std::uint8_t> content(std::size_t{16} << 20, 0x5A);
    std::thread leaving([reader] {
        char one;
        (void)::read(reader, &one, 1);
        ::close(reader);
    });
    ::alarm(20);
    const WriteResult result = WriteBinFile(fifo, content.data(), static_cast<unsigned>(content.size()));
    ::alarm(0);
    leaving.join();
    ::close(keepOpen);
    EXPECT_EQ(result, WriteResult::Failed);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // nothing left to go off later
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// --- what the output path names ------------------------------------------------

// Everything under a folder: each entry's name with its kind, and a regular
// file's content or a device's number. Links are not followed.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode & S_IFMT) + ":" + std::to_string(st.st_ino);
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(e.path(), std::ios::binary);
            what += ":" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (S_ISLNK(st.st_mode)) {
            what += ":" + fs::read_symlink(e.path()).string();
        } else if (S_ISCHR(st.st_mode)) {
            what += ":" + std::to_string(st.st_rdev);
        }
        entries[fs::relative(e.path(), folder).string()] = what;
    }
    return entries;
}

struct SpecialPathCase {
    const char* name;
    // Makes what the path names in `dir`; returns the path to save to.
    std::function<std::string(const fs::path& dir)> build;
    WriteResult expected;
    // The file (in `dir`) that then holds the new content; empty when none does.
    const char* written;
    bool needsRoot = false;
    // A node of the system's own (/dev/null): a writer that replaced it would
    // break the machine, so as root the write runs as nobody, who cannot.
    bool systemNode = false;
};
void PrintTo(const SpecialPathCase& c, std::ostream* os) { *os << c.name; }

class SaveToSpecialPath : public ImageFilesTest, public ::testing::WithParamInterface<SpecialPathCase> {};

// Only a regular file (or none) is replaced; a FIFO or a character device is
// written into and stays what it was; a directory or a socket is refused.
// Whatever the outcome, nothing else under the folder changes.
TEST_P(SaveToSpecialPath, ReplacesOnlyRegularFilesAndSaysWhatItDid)
{
    const SpecialPathCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root may make a device node";
    const std::string path = c.build(dir);
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    // A FIFO's reader, opened before the write so that the writer finds one.
    int reader = -1;
    if (existed && S_ISFIFO(before.st_mode) && std::string(c.name) == "FifoWithAReader")
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    auto expectedAfter = Snapshot(dir);
    RomImageBytes image;
    for (unsigned i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const std::string content(image.begin(), image.begin() + 256);

    ::alarm(20);  // a writer that hangs ends the test program instead of the run
    const auto write = [&] { return std::vector<WriteResult>{WriteBinFile(path, image.data(), 256)}; };
    const auto results = c.systemNode ? RunAsNobodyWhenRoot(write) : std::optional(write());
    ::alarm(0);
    if (!results)
        GTEST_SKIP() << "cannot drop to uid 65534 to write a node of the system's";
    ASSERT_EQ(results->size(), 1u);
    const WriteResult result = results->front();

    EXPECT_EQ(result, c.expected) << WriteResultText(result);
    if (reader >= 0) {
        char got[512];
        const ssize_t n = ::read(reader, got, sizeof got);
        ::close(reader);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), content);
    }
    if (existed) {
        // The thing itself is still what it was: same kind, and a FIFO or a
        // device the very same node.
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (!S_ISREG(before.st_mode)) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
        }
    }
    auto actual = Snapshot(dir);
    if (*c.written != '\0') {
        EXPECT_EQ(Slurp((dir / c.written).string()), content);
        actual.erase(c.written);
        expectedAfter.erase(c.written);
    }
    EXPECT_EQ(actual, expectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Paths, SaveToSpecialPath, ::testing::Values(
    SpecialPathCase{"Missing", [](const fs::path& d) { return (d / "new.bin").string(); },
                    WriteResult::Ok, "new.bin"},
    SpecialPathCase{"RegularFile", [](const fs::path& d) {
        std::ofstream(d / "old.bin") << "previous";
        return (d / "old.bin").string();
    }, WriteResult::Ok, "old.bin"},
    SpecialPathCase{"LinkToARegularFile", [](const fs::path& d) {
        std::ofstream(d / "real.bin") << "previous";
        fs::create_symlink("real.bin", d / "link.bin");
        return (d / "link.bin").string();
    }, WriteResult::Ok, "real.bin"},
    SpecialPathCase{"Directory", [](const fs::path& d) {
        fs::create_directories(d / "target.bin");
        std::ofstream(d / "target.bin" / "inside") << "kept";
        return (d / "target.bin").string();
    }, WriteResult::IsADirectory, ""},
    SpecialPathCase{"FifoWithAReader", [](const fs::path& d) {
        ::mkfifo((d / "pipe.bin").c_str(), 0600);
        return (d / "pipe.bin").string();
    }, WriteResult::Ok, ""},
    SpecialPathCase{"FifoWithoutAReader", [](const fs::path& d) {
        ::mkfifo((d / "pipe.bin").c_str(), 0600);
        return (d / "pipe.bin").string();
    }, WriteResult::CannotOpen, ""},
    SpecialPathCase{"Socket", [](const fs::path& d) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = (d / "socket.bin").string();
        name.copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        return name;
    }, WriteResult::NotAFile, ""},
    SpecialPathCase{"DevNull", [](const fs::path&) { return std::string("/dev/null"); }, WriteResult::Ok, "",
                    false, true},
    SpecialPathCase{"LinkToDevNull", [](const fs::path& d) {
        fs::create_symlink("/dev/null", d / "null.bin");
        return (d / "null.bin").string();
    }, WriteResult::Ok, "", false, true},
    SpecialPathCase{"DevFullFails", [](const fs::path&) { return std::string("/dev/full"); },
                    WriteResult::Failed, "", false, true},
    SpecialPathCase{"CharacterDeviceMadeWithMknod", [](const fs::path& d) {
        ::mknod((d / "null.bin").c_str(), S_IFCHR | 0600, makedev(1, 3));  // as /dev/null
        return (d / "null.bin").string();
    }, WriteResult::Ok, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace

namespace {

// Names that lead to one regular file are the same file, whichever way they
// lead there; a stream, a folder or a name not there yet is never the same.
TEST(SameFile, OneInodeUnderEveryKindOfName)
{
    const fs::path folder = ::testing::TempDir() + "pelmora-same-file";
    fs::remove_all(folder);
    fs::create_directories(folder / "dir");
    const std::string file = (folder / "a.bin").string(), other = (folder / "b.bin").string();
    std::ofstream(file) << "a";
    std::ofstream(other) << "a";  // the same content is not the same file
    fs::create_hard_link(file, folder / "hard.bin");
    struct Case {
        std::string a, b;
        bool same;
    };
    std::vector<Case> cases = {
        {file, file, true},
        {file, (folder / "hard.bin").string(), true},
        {file, (folder / "dir" / ".." / "a.bin").string(), true},
        {file, other, false},
        {file, (folder / "none.bin").string(), false},
        {(folder / "none.bin").string(), (folder / "none.bin").string(), false},
        {(folder / "dir").string(), (folder / "dir").string(), false},
    };
#ifdef _WIN32
    cases.push_back({"NUL", "NUL", false});
#else
    // (mingw's std::filesystem makes no symbolic links.)
    fs::create_symlink(file, folder / "sym.bin");
    fs::create_symlink(folder / "sym.bin", folder / "sym2.bin");
    cases.push_back({file, (folder / "sym.bin").string(), true});
    cases.push_back({(folder / "sym2.bin").string(), file, true});
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    cases.push_back({file, "/proc/self/fd/" + std::to_string(fd), true});
    cases.push_back({"/dev/null", "/dev/null", false});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " and " + c.b);
        EXPECT_EQ(SameFile(c.a, c.b), c.same);
        EXPECT_EQ(SameFile(c.b, c.a), c.same);
    }
#ifndef _WIN32
    ::close(fd);
#endif
    fs::remove_all(folder);
}

}  // namespace
