// SPDX-License-Identifier: MIT
// The one writer's rules on hostile targets: each row says what must happen
// (written, or refused with which words) and checks the target byte for
// byte afterwards; a rewrite keeps the file's owner, group and mode. Rows
// about other users run the write in a child under the "nobody" user and
// need root to set up; they are skipped otherwise.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "files/errno_text.h"
#include "files/file_writer.h"
#include "support/row_name.h"

using namespace pelmora;
using pelmora::test::RowName;
namespace fs = std::filesystem;

namespace {

// Writes over prepared targets with the file writer and compares the result code, its words, the
// bytes left behind and, for rewrites, the owner, group and mode. In the table test a row's make
// builds the target and picks a user, WriteAs performs the write as that user, and the test
// compares the state before and after. Separate tests cover a requested mode, a full or read-only
// file system, new files that must not replace anything, and the wording of errors.
const std::string kOld = "the old content\n";
// Differs from kOld in length as well as content (700 bytes against 16), so an append, a mix or a
// cut-off write matches neither.
const std::string kNew(700, 'n');

std::string Slurp(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, which equals neither kOld nor kNew.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// (On Windows a mode without write bits is the read-only attribute.)
std::string Old(const fs::path& path, unsigned mode)
{
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the mode changes. Setting 0444 first would stop an ordinary user from writing it.
    std::ofstream(path, std::ios::binary) << kOld;
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path.string();
}

// A fresh folder of the test's own.
fs::path NewFolder(const std::string& stem)
{
    // The counter separates calls within one run; remove_all clears what an earlier run left under
    // the same number.
    static int made = 0;
    const fs::path dir = fs::temp_directory_path() / (stem + std::to_string(++made));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

#ifndef _WIN32  // other users, modes, FIFOs, devices and mounts are POSIX's

constexpr uid_t kNobody = 65534;
// An owner that is neither root nor kNobody, for files that belong to somebody else.
constexpr uid_t kDaemon = 1;

bool IsRoot() { return ::geteuid() == 0; }

// The write as `user` does it: in a child that takes that user's IDs, or
// here for the test's own user (0).
FileWrite WriteAs(uid_t user, const std::string& path)
{
    if (user == 0)
        return WriteFileAtomically(path, kNew);
    int result[2];
    if (::pipe(result) != 0)
        return {WriteResult::Failed, errno};
    // Empties the stdio buffers first, so the child does not inherit output that is still waiting
    // to be printed.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Reported when the IDs cannot be changed: the child then skips the write instead of doing
        // it as root, which would pass permission checks the row is about.
        FileWrite written{WriteResult::Failed, EPERM};
        // The group goes first, because after setuid to an ordinary user the process may no longer
        // change its group.
        if (::setgid(user) == 0 && ::setuid(user) == 0)
            written = WriteFileAtomically(path, kNew);
        const int values[2] = {static_cast<int>(written.result), written.error};
        (void)!::write(result[1], values, sizeof values);
        ::_exit(0);
    }
    ::close(result[1]);
    // Stays as it is, a failure without a cause, if the child ends before it reports. The parent
    // has to close its own write end before reading, or the read would wait forever in that case.
    int values[2] = {static_cast<int>(WriteResult::Failed), 0};
    (void)!::read(result[0], values, sizeof values);
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    return {static_cast<WriteResult>(values[0]), values[1]};
}

// One target and what the write must do with it. Rows with needsRoot are skipped for other users,
// since chown to another user needs root.
struct Row {
    const char* name;
    bool needsRoot;
    // Makes the target in `dir` and returns its path; the runner's user (0:
    // the test's own) is set in `as`.
    std::function<std::string(const fs::path& dir, uid_t& as)> make;
    WriteResult result;
    // An empty string is found in any text, so "" places no demand on the words.
    const char* words;     // in FileWriteText; "" for none
    bool newContent;       // the target holds kNew afterwards (else kOld, where it had one)
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A folder "nobody" may enter and write.
fs::path Shared(const fs::path& dir)
{
    ::chmod(dir.c_str(), 0777);
    return dir;
}

const Row kRows[] = {
    {"a new file in a missing folder", false, [](const fs::path& d, uid_t&) { return (d / "none" / "x.bin").string(); },
     WriteResult::CannotCreate, "no such folder", false},
    {"a name too long", false, [](const fs::path& d, uid_t&) { return (d / (std::string(300, 'a') + ".bin")).string(); },
     WriteResult::CannotCreate, "name too long", false},
    {"a directory", false,
     [](const fs::path& d, uid_t&) {
         fs::create_directories(d / "folder.bin");
         return (d / "folder.bin").string();
     },
     WriteResult::IsADirectory, "it is a directory", false},
    {"a FIFO nobody reads", false,
     [](const fs::path& d, uid_t&) {
         ::mkfifo((d / "pipe").c_str(), 0644);
         // Opening a FIFO for writing normally blocks until a reader comes, so a writer that
         // simply opened it would hang here.
         return (d / "pipe").string();
     },
     WriteResult::CannotOpen, "nothing reads it", false},
    {"/dev/full", false, [](const fs::path&, uid_t&) { return std::string("/dev/full"); }, WriteResult::Failed,
     "no space left on the device", false},
    {"a file with a mode of its own", false, [](const fs::path& d, uid_t&) { return Old(d / "own.bin", 0604); },
     WriteResult::Ok, "", true},
    {"a non-UTF-8 name", false, [](const fs::path& d, uid_t&) { return Old(d / "\xff\xfe.bin", 0644); },
     WriteResult::Ok, "", true},
    {"a link to a file", false,
     [](const fs::path& d, uid_t&) {
         Old(d / "target.bin", 0644);
         // The relative link target resolves against the link's own folder, so it points at
         // target.bin beside it.
         fs::create_symlink("target.bin", d / "link.bin");
         return (d / "link.bin").string();
     },
     WriteResult::Ok, "", true},
    {"a read-only file of the user", false,
     [](const fs::path& d, uid_t& as) {
         // Root may write any file: the row runs as nobody then.
         const std::string path = Old(Shared(d) / "ro.bin", 0444);
         // Giving the file to nobody keeps it the writing user's own, so it is the mode 0444 that
         // refuses and not the ownership. Without root, the test's user already owns it and `as`
         // stays 0.
         if (IsRoot()) {
             ::chown(path.c_str(), kNobody, kNobody);
             as = kNobody;
         }
         return path;
     },
     WriteResult::NotWritable, "permission denied", false},
    {"another user's file the user may write", true,
     [](const fs::path& d, uid_t& as) {
         // Mode 0666 and the shared folder permit both writing the file and making a copy beside
         // it. What nobody cannot do is give that copy to kDaemon, so the write is refused and the
         // old content stays.
         const std::string path = Old(Shared(d) / "theirs.bin", 0666);
         ::chown(path.c_str(), kDaemon, kDaemon);
         as = kNobody;
         return path;
     },
     WriteResult::OwnerNotKept, "permission denied", false},
    {"a file in a folder the user may not write", true,
     [](const fs::path& d, uid_t& as) {
         fs::create_directories(d / "locked");
         // Nobody owns this file but cannot create anything beside it once the folder is 0555. The
         // row still expects the new content, which can then only be written into the file itself.
         const std::string path = Old(d / "locked" / "mine.bin", 0644);
         ::chown(path.c_str(), kNobody, kNobody);
         ::chmod((d / "locked").c_str(), 0555);
         // mkdtemp makes the outer folder 0700; without this, nobody could not pass through it to
         // reach "locked".
         Shared(d);
         as = kNobody;
         return path;
     },
     WriteResult::Ok, "", true},
    {"a new file in a folder the user may not write", true,
     [](const fs::path& d, uid_t& as) {
         fs::create_directories(d / "locked");
         ::chmod((d / "locked").c_str(), 0555);
         // Opens the outer folder, so that the denial comes from "locked". Otherwise the 0700 of
         // the outer folder would give the same words for another reason.
         Shared(d);
         as = kNobody;
         return (d / "locked" / "new.bin").string();
     },
     WriteResult::CannotCreate, "permission denied", false},
};

class WriterRows : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the final name in place of the X's.
        char name[] = "/tmp/pelmora_writer_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        std::error_code ignored;
        ::chmod((dir / "locked").c_str(), 0755);
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

TEST_P(WriterRows, WrittenOrRefusedWithItsCauseAndTheOldContentKept)
{
    const Row& row = GetParam();
    if (row.needsRoot && !IsRoot())
        GTEST_SKIP() << "needs root to make another user's file";
    // make may change this to kNobody, so the user is known only after the target exists.
    uid_t as = 0;
    const std::string path = row.make(dir, as);
    struct stat before {};
    // stat follows links, so for the link row this describes target.bin. Folders, FIFOs and
    // devices do not count as existing here, which keeps the checks below from reading them: a
    // read of the FIFO would block.
    const bool existed = ::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);

    const FileWrite written = WriteAs(as, path);
    EXPECT_EQ(written.result, row.result) << FileWriteText(written);
    EXPECT_NE(FileWriteText(written).find(row.words), std::string::npos) << FileWriteText(written);
    if (row.newContent)
        EXPECT_EQ(Slurp(path), kNew);
    else if (existed)
        EXPECT_EQ(Slurp(path), kOld) << "refused, yet changed";
    if (existed && row.newContent) {
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // The mask 07777 takes in the set-ID and sticky bits along with the permissions, and
        // leaves out the file type.
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
    // Nothing is left beside the target.
    const fs::path folder = fs::path(path).parent_path();
    // With an error code the iterator is simply empty when the folder is missing, as in the first
    // row, where it would otherwise throw.
    std::error_code error;
    // Looks for the target's name followed by a dot: for own.bin, a leftover named like
    // "own.bin.x" is caught, while own.bin itself does not match.
    for (const auto& entry : fs::directory_iterator(folder, error))
        EXPECT_EQ(entry.path().filename().string().find(fs::path(path).filename().string() + "."), std::string::npos)
            << entry.path();
}

// gtest accepts only letters, digits and underscores in these names, while the rows' names hold
// spaces and slashes, hence RowName.
INSTANTIATE_TEST_SUITE_P(Targets, WriterRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return RowName(info.param.name); });

// Run with sudo, a rewrite must leave another user's file theirs, with its
// group and mode.
TEST(WriterOwner, RootKeepsTheOwnerGroupAndModeOfAnotherUsersFile)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to make another user's file";
    char name[] = "/tmp/pelmora_owner_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string path = std::string(name) + "/theirs.bin";
    Old(path, 0640);
    // Owner and group get different numbers, so a writer that restored only one of them or swapped
    // them would fail below.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kDaemon), 0);
    ASSERT_TRUE(WriteFileAtomically(path, kNew).ok());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kDaemon);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(Slurp(path), kNew);
    fs::remove_all(name);
}

TEST(WriterMode, AGivenModeHoldsForNewAndReplacedFiles)
{
    char name[] = "/tmp/pelmora_mode_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    for (const bool exists : {false, true}) {
        const std::string path = std::string(name) + "/private.ini";
        // The first round has already made the file with 0600, so the second sets it to 0666 to
        // show that the given mode also wins over a wider one on an existing file.
        if (exists)
            Old(path, 0666);
        ASSERT_TRUE(WriteFileAtomically(path, kNew, 0600).ok());
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0600u) << exists;
    }
    fs::remove_all(name);
}

// A small tmpfs of its own, mounted where the test may (root with the right
// to mount); skipped elsewhere.
class SmallFileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/pelmora_fs_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        // The mount is tried only as root. Skipping in SetUp leaves out the test body, but
        // TearDown still runs.
        if (!IsRoot() || ::mount("tmpfs", name, "tmpfs", 0, "size=16k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounted = true;
    }
    void TearDown() override
    {
        // Unmounting comes before remove_all, which cannot delete a folder that is a mount point.
        // MNT_DETACH also works while something still holds the file system busy.
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
        fs::remove_all(dir);
    }
    fs::path dir;
    bool mounted = false;
};

// Full: the new copy cannot be written beside the old file, which stays.
TEST_F(SmallFileSystem, AFullFileSystemKeepsTheOldFile)
{
    // Made before the filler, while there is still room for it.
    const std::string path = Old(dir / "board.bin", 0644);
    {
        std::ofstream filler(dir / "filler", std::ios::binary);
        const std::string block(1024, 'f');
        // Flushing after every block brings the lack of space out at once instead of leaving it in
        // the stream's buffer; the first failure ends the loop.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    const FileWrite written = WriteFileAtomically(path, std::string(8192, 'n'));
    EXPECT_EQ(written.result, WriteResult::Failed) << FileWriteText(written);
    EXPECT_NE(FileWriteText(written).find("no space left on the device"), std::string::npos) << FileWriteText(written);
    EXPECT_EQ(Slurp(path), kOld);
    // The two entries are board.bin and the filler.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "a temporary file stayed";
}

TEST_F(SmallFileSystem, AReadOnlyFileSystemIsRefusedWithItsName)
{
    const std::string path = Old(dir / "board.bin", 0644);
    // Remounting keeps the file made above, so the loop can try both a rewrite and a new name on
    // the same read-only file system.
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k"), 0);
    for (const std::string& target : {path, (dir / "new.bin").string()}) {
        const FileWrite written = WriteFileAtomically(target, kNew);
        EXPECT_FALSE(written.ok()) << target;
        EXPECT_NE(FileWriteText(written).find("read-only file system"), std::string::npos) << FileWriteText(written);
    }
    EXPECT_EQ(Slurp(path), kOld);
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

#endif

// A new file never takes a name that is in use, whatever holds it: a
// backup must not replace the only copy of something.
TEST(NewFile, CreatedWholeOrNotAtAllAndNeverOverAnything)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& at)> make;  // what is at the name before
        WriteResult result;
        const char* words;
    };
    // A vector rather than an array, because two more cases are added below where the platform has
    // them. The words check either the result's own text or, as in "(file exists)", the cause in
    // brackets.
    std::vector<Case> cases = {
        {"a free name", [](const fs::path&) {}, WriteResult::Ok, ""},
        {"a file", [](const fs::path& at) { Old(at, 0644); }, WriteResult::NameTaken, "is there already"},
        {"a read-only file", [](const fs::path& at) { Old(at, 0444); }, WriteResult::NameTaken, "(file exists)"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, WriteResult::NameTaken, "is there already"},
        {"a missing folder", [](const fs::path& at) { fs::remove_all(at.parent_path()); }, WriteResult::CannotCreate,
         "no such folder"},
    };
#ifndef _WIN32  // (mingw's std::filesystem makes no links; Windows has no FIFO)
    // A check that follows links would find nothing at this name and take it for free, so this
    // case shows whether the link itself counts as holding it.
    cases.push_back({"a dangling link", [](const fs::path& at) { fs::create_symlink("gone.bin", at); },
                     WriteResult::NameTaken, "is there already"});
    cases.push_back({"a FIFO", [](const fs::path& at) { ::mkfifo(at.c_str(), 0644); }, WriteResult::NameTaken,
                     "is there already"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path name = NewFolder("pelmora_new_");
        const fs::path at = name / "backup.bin";
        c.make(at);
        // symlink_status looks at the name itself, so a link counts as a link here even though its
        // target does not exist.
        const auto kindBefore = fs::symlink_status(at).type();
        const FileWrite written = WriteNewFileDurably(at.string(), kNew);
        EXPECT_EQ(written.result, c.result) << FileWriteText(written);
        EXPECT_NE(FileWriteText(written).find(c.words), std::string::npos) << FileWriteText(written);
        if (c.result == WriteResult::Ok) {
            EXPECT_EQ(Slurp(at.string()), kNew);
        } else {
            EXPECT_EQ(fs::symlink_status(at).type(), kindBefore) << "what was there is replaced";
        }
        // Only regular files are read back: a FIFO would block, and a dangling link has no
        // content.
        if (fs::is_regular_file(fs::symlink_status(at)) && c.result != WriteResult::Ok) {
            EXPECT_EQ(Slurp(at.string()), kOld);
        }
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(name, error))
            names.push_back(entry.path().filename().string());
        // One entry for whatever holds the name, or none when the case removed the folder and the
        // iterator stays empty.
        EXPECT_LE(names.size(), 1u) << "a temporary file stayed beside it";
        // Gives write permission back first, since a read-only file cannot be deleted on Windows.
        if (fs::exists(at))
            fs::permissions(at, fs::perms::owner_all, error);
        fs::remove_all(name, error);
    }
}

TEST(ErrnoText, TheCommonCausesInWords)
{
    struct Case {
        int error;
        const char* text;
    };
    // EACCES and EPERM share one text on purpose of this table, while the other codes each have
    // their own.
    for (const Case c : {Case{EACCES, "permission denied"}, Case{EPERM, "permission denied"},
                         Case{ENOSPC, "no space left on the device"}, Case{EROFS, "read-only file system"},
                         Case{ENOENT, "no such file or folder"}, Case{ENAMETOOLONG, "name too long"},
                         Case{EBADF, "bad file descriptor"}})
        EXPECT_EQ(ErrnoText(c.error), c.text) << c.error;
}

// Every result has words of its own, and the cause follows in brackets.
TEST(WriteResultText, EveryResultIsSaidAndItsCauseNamed)
{
    std::set<std::string> seen;
    // Walks the enum by number from 0, which relies on NameTaken being its last value; a result
    // added after it would not be covered.
    for (int r = 0; r <= static_cast<int>(WriteResult::NameTaken); ++r) {
        const std::string text = WriteResultText(static_cast<WriteResult>(r));
        EXPECT_NE(text, "unknown failure") << r;
        EXPECT_TRUE(seen.insert(text).second) << "said twice: " << text;
    }
    // Here ENOENT reads "no such folder", not ErrnoText's "no such file or folder": when a file is
    // being created, it is the folder that is missing.
    EXPECT_EQ(FileWriteText({WriteResult::CannotCreate, ENOENT}), "cannot create a file in its folder (no such folder)");
    EXPECT_EQ(FileWriteText({WriteResult::Failed, ENOSPC}), "writing failed (no space left on the device)");
    // An error of 0 means no cause is known, and the brackets are left out.
    EXPECT_EQ(FileWriteText({WriteResult::IsADirectory, 0}), "it is a directory");
}

}  // namespace
