// SPDX-License-Identifier: MIT
// The core's files on Windows: the writer against each Win32 call failing in
// turn (through its table of calls), bytes that text mode would change, a
// UTF-8 name outside the ANSI code page, read-only and replaced targets,
// and the INI beside the executable. Windows only.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/bounded_input.h"
#include "common/settings_file.h"
#include "common/wide_text.h"
#include "files/file_writer.h"
#include "files/windows_file_calls.h"
#include "support/row_name.h"

using namespace pelmora;
using pelmora::test::RowName;
namespace fs = std::filesystem;

namespace {

// The CR LF at the end would be altered by a text-mode read or write, so comparing with this
// string also checks that the old bytes went through untouched.
const std::string kOld = "the old content\r\n";
// Its length and content differ from kOld, so a target that was written in part, or not at all,
// cannot pass for one that was replaced.
const std::string kNew(5000, 'n');

// A folder of the test's own under the user's temporary folder; `u8` names
// inside it are UTF-8 as everywhere in Pelmora.
class WindowsFiles : public ::testing::Test {
protected:
    // Gives each test an empty folder named after its suite and test, and copies the table of
    // calls while it still holds the real functions.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("pelmora-") + info->test_suite_name() + "-" + info->name();
        // Parameterised suites and tests have a slash in their names: "Calls/WriterFaults" would
        // become a folder within a folder, so it is turned into "Calls_WriterFaults".
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / name;
        // A run that was broken off never reached TearDown; what it left would show up in Names()
        // and fail the comparisons.
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved = FileCallsInUse();
    }
    // Runs after a failed ASSERT too, so a test may leave the table changed or a file read-only
    // when it stops early.
    void TearDown() override
    {
        FileCallsInUse() = saved;
        // Windows refuses to delete a file that is read-only, so the attributes are cleared before
        // the folder is removed.
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }

public:
    // The UTF-8 path of `name` in the folder.
    std::string Path(const std::string& name) const { return Narrow((dir / Widen(name)).native()); }
    // Goes through a plain binary stream and not through the code under test. A file that is
    // missing reads as an empty string, which differs from both kOld and kNew.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir / Widen(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Public because the lambdas in kTargets, which are outside the class, prepare their targets
    // with it. The stream is a temporary, so the file is written and closed when the statement
    // ends.
    void Put(const std::string& name, const std::string& content) const
    {
        std::ofstream(dir / Widen(name), std::ios::binary) << content;
    }
    void MakeReadOnly(const std::string& name) const
    {
        SetFileAttributesW((dir / Widen(name)).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // The names in the folder, so that a temporary file left behind shows.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // Looks at the top level only and lists folders as well as files. The order of a directory
        // iterator is unspecified, hence the sort before any comparison.
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(Narrow(entry.path().filename().native()));
        std::sort(names.begin(), names.end());
        return names;
    }

protected:
    fs::path dir;
    // The table as SetUp found it. Tests put it back right after the write under test, and
    // TearDown does so again.
    WindowsFileCalls saved;
};

// --- each Win32 call failing in turn -------------------------------------------------

DWORD failWith = 0;

HANDLE WINAPI FailingCreate(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    SetLastError(failWith);
    return INVALID_HANDLE_VALUE;
}
// Reports zero bytes written besides the failure, as a caller may look at the count as well as at
// the result.
BOOL WINAPI FailingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    *written = 0;
    SetLastError(failWith);
    return FALSE;
}
// Writes a part and then reports that nothing more went out.
BOOL WINAPI StoppingWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    // Alternates between two calls: the first writes half, the second reports success with 0 bytes
    // and sets the flag back for the next test. Of a 5000-byte write, 2500 bytes go out and then
    // nothing, with no error code to explain it.
    static bool first = true;
    if (!first) {
        *written = 0;
        first = true;
        return TRUE;
    }
    first = false;
    return ::WriteFile(file, data, length / 2, written, overlapped);
}
// The data has been handed over by then but is not known to be on the disk, which the writer has
// to tell apart from a failed write: the row expects SyncFailed.
BOOL WINAPI FailingFlush(HANDLE)
{
    SetLastError(failWith);
    return FALSE;
}
// The handle is closed, yet the close reports a failure (a network share
// that loses the last data at the close).
BOOL WINAPI FailingClose(HANDLE handle)
{
    ::CloseHandle(handle);
    // Set after the real close, which could change the thread's last error itself. The real close
    // is needed because an open handle could keep the temporary file from being deleted.
    SetLastError(failWith);
    return FALSE;
}
// Moves nothing, so the finished temporary file is still there and the writer has to remove it.
BOOL WINAPI FailingMove(LPCWSTR, LPCWSTR, DWORD)
{
    SetLastError(failWith);
    return FALSE;
}

// One failing step: `inject` swaps a function in the table, `error` goes into failWith, and
// `result` and `words` are what the writer must answer.
struct FaultRow {
    const char* name;
    std::function<void(WindowsFileCalls&)> inject;
    DWORD error;
    WriteResult result;  // of a replace; a new file's differs only where the move fails
    const char* words;
};
// GoogleTest finds this by its name and prints the row's title instead of the raw bytes of the
// struct.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// Each row swaps one call and leaves the others real, so the steps before it do happen. `words`
// must end with the cause in parentheses, because the test for new files cuts it out from there.
const FaultRow kFaults[] = {
    {"CreateFileW of the temporary file", [](WindowsFileCalls& c) { c.createFile = FailingCreate; },
     ERROR_ACCESS_DENIED, WriteResult::CannotCreate, "cannot create a file in its folder (permission denied)"},
    {"WriteFile on a full disk", [](WindowsFileCalls& c) { c.writeFile = FailingWrite; }, ERROR_DISK_FULL,
     WriteResult::Failed, "writing failed (no space left on the device)"},
    {"WriteFile over the quota", [](WindowsFileCalls& c) { c.writeFile = FailingWrite; }, 1295,
     WriteResult::Failed, "writing failed (the disk quota is used up)"},
    {"WriteFile that stops part way", [](WindowsFileCalls& c) { c.writeFile = StoppingWrite; }, 0,
     WriteResult::Failed, "writing failed (input/output error)"},
    {"FlushFileBuffers", [](WindowsFileCalls& c) { c.flushFileBuffers = FailingFlush; }, ERROR_IO_DEVICE,
     WriteResult::SyncFailed, "could not be flushed to the disk; the old file is kept (input/output error)"},
    {"CloseHandle", [](WindowsFileCalls& c) { c.closeHandle = FailingClose; }, ERROR_HANDLE_DISK_FULL,
     WriteResult::Failed, "writing failed (no space left on the device)"},
    {"MoveFileExW on a file in use", [](WindowsFileCalls& c) { c.moveFileEx = FailingMove; },
     ERROR_SHARING_VIOLATION, WriteResult::CannotReplace, "cannot replace it (device or resource busy)"},
};

class WriterFaults : public WindowsFiles, public ::testing::WithParamInterface<FaultRow> {};

// The write runs against an existing file. Whichever step fails, the old bytes must still be there
// and the folder must hold that one file only.
TEST_P(WriterFaults, AFailedReplaceKeepsTheOldBytesAndSaysWhichStep)
{
    const FaultRow& row = GetParam();
    Put("board.bin", kOld);
    row.inject(FileCallsInUse());
    // Unused in the row that stops part way: StoppingWrite reports success, and the writer has to
    // find a cause of its own.
    failWith = row.error;
    const FileWrite written = WriteFileAtomically(Path("board.bin"), kNew);
    FileCallsInUse() = saved;
    EXPECT_EQ(written.result, row.result) << FileWriteText(written);
    EXPECT_NE(FileWriteText(written).find(row.words), std::string::npos) << FileWriteText(written);
    EXPECT_EQ(Read("board.bin"), kOld) << "the old content changed";
    EXPECT_EQ(Names(), std::vector<std::string>{"board.bin"}) << "a temporary file stayed";
}

// The same faults with no file at the target. The unrelated other.bin shows that cleaning up
// removes the writer's own file and nothing else.
TEST_P(WriterFaults, AFailedNewFileLeavesNothing)
{
    const FaultRow& row = GetParam();
    Put("other.bin", kOld);
    row.inject(FileCallsInUse());
    failWith = row.error;
    const FileWrite written = WriteNewFileDurably(Path("backup.bin"), kNew);
    FileCallsInUse() = saved;
    // A move that fails creates no file there: it is said as such.
    const WriteResult expected = row.result == WriteResult::CannotReplace ? WriteResult::CannotCreate : row.result;
    EXPECT_EQ(written.result, expected) << FileWriteText(written);
    const std::string words = row.words;
    // Only the cause is compared, since the words before it speak of a replace: "writing failed
    // (input/output error)" gives "(input/output error)".
    const std::string cause = words.substr(words.rfind('('));
    EXPECT_NE(FileWriteText(written).find(cause), std::string::npos) << FileWriteText(written);
    EXPECT_EQ(Names(), std::vector<std::string>{"other.bin"}) << "a part or a temporary file stayed";
    EXPECT_EQ(Read("other.bin"), kOld);
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameter, and the row
// titles contain spaces, so they go through RowName.
INSTANTIATE_TEST_SUITE_P(Calls, WriterFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return RowName(info.param.name); });

// The move is asked to replace, and to be on the disk when it returns; a
// new file's move is asked never to replace.
std::vector<DWORD> movesAsked;
// Notes the flags and then does the real move, so both writes in the test can succeed.
BOOL WINAPI RecordedMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    movesAsked.push_back(flags);
    return ::MoveFileExW(from, to, flags);
}

TEST_F(WindowsFiles, TheMoveIsWrittenThroughAndOnlyAReplaceReplaces)
{
    FileCallsInUse().moveFileEx = RecordedMove;
    movesAsked.clear();
    ASSERT_TRUE(WriteFileAtomically(Path("a.bin"), kNew).ok());
    ASSERT_TRUE(WriteNewFileDurably(Path("b.bin"), kNew).ok());
    ASSERT_EQ(movesAsked.size(), 2u);
    // Compared as a whole and not bit by bit, so an additional flag fails the test just as a
    // missing one does.
    EXPECT_EQ(movesAsked[0], DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH});
    EXPECT_EQ(movesAsked[1], DWORD{MOVEFILE_WRITE_THROUGH});
}

// --- what the writer does with what it finds ----------------------------------------

struct TargetRow {
    // One state of the target before a write: `make` produces it, and `result` and `words` are the
    // expected answer. An empty `words` is found in every text, so it checks nothing.
    const char* name;
    // Puts what is there before; returns the target's name in the folder.
    std::function<std::string(const WindowsFiles&)> make;
    WriteResult result;
    const char* words;  // in FileWriteText; "" for none
};
void PrintTo(const TargetRow& row, std::ostream* os) { *os << row.name; }

class WindowsTargets : public WindowsFiles, public ::testing::WithParamInterface<TargetRow> {};

// The rows that are not Ok must leave the folder as `make` left it;
// WrittenOrRefusedWithTheOldContentKept compares the names before and after.
const TargetRow kTargets[] = {
    {"a new file", [](const WindowsFiles&) { return std::string("new.bin"); }, WriteResult::Ok, ""},
    {"an existing file", [](const WindowsFiles& t) {
         t.Put("old.bin", kOld);
         return std::string("old.bin");
     }, WriteResult::Ok, ""},
    {"a Chinese name", [](const WindowsFiles& t) {
         t.Put("\xe9\x85\x8d\xe7\xbd\xae.bin", kOld);  // "配置.bin"
         return std::string("\xe9\x85\x8d\xe7\xbd\xae.bin");
     }, WriteResult::Ok, ""},
    {"a read-only file", [](const WindowsFiles& t) {
         t.Put("ro.bin", kOld);
         t.MakeReadOnly("ro.bin");
         return std::string("ro.bin");
     }, WriteResult::NotWritable, "the file may not be written; it is kept as it was (permission denied)"},
    {"a folder", [](const WindowsFiles& t) {
         fs::create_directory(Widen(t.Path("folder.bin")));
         return std::string("folder.bin");
     }, WriteResult::IsADirectory, "it is a directory"},
    {"a missing folder", [](const WindowsFiles&) { return std::string("none/x.bin"); }, WriteResult::CannotCreate,
     "cannot create a file in its folder (no such folder)"},
};

TEST_P(WindowsTargets, WrittenOrRefusedWithTheOldContentKept)
{
    const TargetRow& row = GetParam();
    const std::string name = row.make(*this);
    // False for the folder row as well as for names that do not exist, so the old content is
    // compared only where there was a file to keep.
    const bool existed = fs::is_regular_file(dir / Widen(name));
    const std::vector<std::string> before = Names();
    const FileWrite written = WriteFileAtomically(Path(name), kNew);
    EXPECT_EQ(written.result, row.result) << FileWriteText(written);
    EXPECT_NE(FileWriteText(written).find(row.words), std::string::npos) << FileWriteText(written);
    if (row.result == WriteResult::Ok) {
        EXPECT_EQ(Read(name), kNew);
    } else if (existed) {
        EXPECT_EQ(Read(name), kOld) << "refused, yet changed";
    }
    // Only a successful write to a new name adds an entry: new.bin turns an empty list into one
    // name, while replacing old.bin leaves the list at one.
    std::vector<std::string> expected = before;
    if (row.result == WriteResult::Ok && !existed)
        expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected) << "a temporary file stayed, or the wrong file was made";
}

INSTANTIATE_TEST_SUITE_P(Targets, WindowsTargets, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return RowName(info.param.name); });

// Text mode would end a read at 0x1A and turn 0x0A into 0D 0A.
TEST_F(WindowsFiles, EveryByteSurvivesAWriteAndARead)
{
    std::string bytes;
    // An int counter, as an unsigned char would wrap to 0 before it reached 256 and the loop would
    // not end.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes += std::string("\x1a\x0a\x0d\x0a\x1a", 5);
    for (const std::string& name : {std::string("bytes.bin"), std::string("\xe4\xb8\xad\xe6\x96\x87.bin")}) {
        ASSERT_TRUE(WriteFileAtomically(Path(name), bytes).ok()) << name;
        EXPECT_EQ(Read(name), bytes) << name;
        // The project's own reader must return the same bytes as the plain stream, under the ASCII
        // name and under the Chinese one.
        const BoundedInput input = ReadBoundedFile(Path(name));
        ASSERT_TRUE(input.ok) << input.why;
        EXPECT_EQ(input.bytes, bytes) << name;
    }
}

// A name counts as taken whether a file or a folder has it. A free name is written afterwards, so
// refusing everything would not pass.
TEST_F(WindowsFiles, ANewFileNeverReplacesOne)
{
    Put("taken.bin", kOld);
    fs::create_directory(dir / "folder.bin");
    for (const char* name : {"taken.bin", "folder.bin"}) {
        const FileWrite written = WriteNewFileDurably(Path(name), kNew);
        EXPECT_EQ(written.result, WriteResult::NameTaken) << name << ": " << FileWriteText(written);
    }
    EXPECT_EQ(Read("taken.bin"), kOld);
    const std::string fresh = "\xe5\xa4\x87\xe4\xbb\xbd.bin";  // "备份.bin"
    ASSERT_TRUE(WriteNewFileDurably(Path(fresh), kNew).ok());
    EXPECT_EQ(Read(fresh), kNew);
    // Strings compare their bytes as unsigned, so the name that begins with 0xE5 sorts after the
    // ASCII ones.
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.bin", "taken.bin", fresh}));
}

// NUL takes the bytes as a stream: nothing is made beside it or replaced.
TEST_F(WindowsFiles, ADeviceIsWrittenIntoNotReplaced)
{
    // Hides the member of the same name; this one is the working directory. It moves into the
    // test's folder so that a file made beside "NUL" would show in Names(), and moves back because
    // Windows does not delete a process's current directory.
    const fs::path saved = fs::current_path();
    fs::current_path(dir);
    const FileWrite written = WriteFileAtomically("NUL", kNew);
    fs::current_path(saved);
    EXPECT_TRUE(written.ok()) << FileWriteText(written);
    EXPECT_TRUE(Names().empty());
}

// A moved file brings its own attributes along, so the hidden flag survives a replace only if it
// is carried over to the new file.
TEST_F(WindowsFiles, AFileThatIsHiddenStaysHidden)
{
    Put("hidden.ini", kOld);
    const std::wstring path = Widen(Path("hidden.ini"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(WriteFileAtomically(Path("hidden.ini"), kNew).ok());
    EXPECT_EQ(Read("hidden.ini"), kNew);
    EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(WindowsFiles, ABoundedReadRefusesAFolderAndNamesAMissingFile)
{
    fs::create_directory(dir / "folder");
    EXPECT_EQ(ReadBoundedFile(Path("folder")).why, "is a directory");
    const BoundedInput missing = ReadBoundedFile(Path("none.bin"));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.why.empty());
    // One byte over the limit: 100 bytes against 99, the smallest excess that must be refused.
    Put("big.bin", std::string(100, 'b'));
    EXPECT_EQ(ReadBoundedFile(Path("big.bin"), 99).why, "is larger than 99 bytes");
}

// --- text and the settings file --------------------------------------------------

TEST(WideText, UTF8AndUTF16RoundTrip)
{
    // The last text is given its length, 3, because the literal alone would end at the NUL. The
    // conversion has to go by size and not by a terminator.
    for (const std::string& text : {std::string("board.bin"), std::string("\xe9\x85\x8d\xe7\xbd\xae"),
                                   std::string("\xf0\x9f\x94\x8a sound"), std::string("a\0b", 3)}) {
        EXPECT_EQ(Narrow(Widen(text)), text);
    }
    EXPECT_EQ(Widen("\xe9\x85\x8d"), std::wstring(L"\u914d"));
    // Four UTF-8 bytes become two units, because wchar_t has 16 bits on Windows and the character
    // lies above U+FFFF.
    EXPECT_EQ(Widen("\xf0\x9f\x94\x8a").size(), 2u);  // a surrogate pair
    EXPECT_EQ(Widen(""), L"");
    // Not UTF-8 (a name from an old code page): the replacement character.
    EXPECT_EQ(Widen("a\xff.bin"), std::wstring(L"a\ufffd.bin"));
}

TEST(WindowsSettings, TheIniIsBesideTheExecutable)
{
    const std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::exists(Widen(exe))) << exe;
    // Ties the test to the name of its own program: renaming the build target means changing this
    // line.
    EXPECT_EQ(fs::path(Widen(exe)).filename(), fs::path(L"test_windows_files.exe"));
    struct Case {
        const char* exe;
        const char* ini;
    };
    // The dots in the folder names are the trap. Cutting "C:\tools.d\pelmora" at its last dot
    // would give "C:\tools.ini"; only a dot in the file name starts an extension, and without one
    // ".ini" is appended.
    for (const Case c : {Case{"C:\\Program Files\\Pelmora\\pelmora.exe", "C:\\Program Files\\Pelmora\\pelmora.ini"},
                         Case{"C:\\tools.d\\pelmora", "C:\\tools.d\\pelmora.ini"},
                         Case{"Z:/opt/x.y/pelmora-cli.exe", "Z:/opt/x.y/pelmora-cli.ini"}})
        EXPECT_EQ(SettingsPathFor(c.exe), c.ini) << c.exe;
}

}  // namespace
