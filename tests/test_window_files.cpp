// SPDX-License-Identifier: MIT
// One table of hostile paths run against each of the window's faces that
// touch a file: the load from a file, the Show/Write ROM page's write to a
// .bin file, and the save the close prompt offers. Each row says what must
// happen (loaded or written, or refused with which status text and which
// cause beside it) and checks the old content byte for byte: the window's
// image after a failed load, the file after a refused write. Run as root,
// rows about what a user may not do run with the "nobody" user's IDs, and
// rows about other users' files are added; otherwise those are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>
#include <QPushButton>

#include <filesystem>
#include <functional>

#include "files/image_io.h"
#include "pages/control_ids.h"
#include "pages/show_write_rom_page.h"
#include "support/fifo_partner.h"
#include "support/window_fixture.h"
#include "support/row_name.h"

QT_BEGIN_NAMESPACE
// Failures show the texts, not their UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }
QT_END_NAMESPACE

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;
constexpr unsigned kSize = 512;  // the fixture's 24C04
const std::string kOld = "the old content of the file\n";

bool IsRoot() { return ::geteuid() == 0; }

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A pattern behind the chip's format mark: a file the window loads without
// a word beside its status text.
RomImageBytes FileImage()
{
    RomImageBytes image;
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 11 + 5);
    image[0] = 0xC7;
    image[1] = 0x61;
    return image;
}

std::string FileImageBytes() { return ImageFileContent(ImageFileFormat::Bin, FileImage().data(), kSize); }

// While it lives, the process works with `user`'s effective IDs (0: its own).
class ActingAs {
public:
    explicit ActingAs(uid_t user) : user_(user)
    {
        if (user_ != 0) {
            EXPECT_EQ(::setegid(user_), 0);
            EXPECT_EQ(::seteuid(user_), 0);
        }
    }
    ~ActingAs()
    {
        if (user_ != 0) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

private:
    uid_t user_;
};

// What a face must do with a row's path.
struct Expect {
    bool done;                // loaded / written
    const char* cause;        // words in the cause beside the status text; "" when done
    int code = 0;             // the write's result code when refused
};

struct Row {
    const char* name;
    bool needsRoot;
    // Makes the target in the folder and returns its path; `as` is the user
    // the faces run as (0: the test's own).
    std::function<std::string(const fs::path& dir, uid_t& as, Helper& partner, bool forWrite)> make;
    Expect load;
    Expect write;
    // The file holds the new image after a write (else, for a regular file, its old content).
    bool written = false;
    bool mounts = false;  // makes a file system of its own
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string OldFile(const fs::path& path, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << kOld;
    ::chmod(path.c_str(), mode);
    return path.string();
}

// The image a load should find; for the rows that load a file.
std::string ImageFile(const fs::path& path)
{
    std::ofstream(path, std::ios::binary) << FileImageBytes();
    return path.string();
}

std::string Link(const fs::path& dir, const char* name, const char* to)
{
    fs::create_symlink(to, dir / name);
    return (dir / name).string();
}

// Mount points made by the rows, taken away after each test.
std::vector<std::string>& Mounts()
{
    static std::vector<std::string> mounts;
    return mounts;
}

bool CanMount()
{
    char name[] = "/tmp/pelmora_probe_XXXXXX";
    if (::mkdtemp(name) == nullptr)
        return false;
    const bool mounted = ::mount("tmpfs", name, "tmpfs", 0, "size=4k") == 0;
    if (mounted)
        ::umount2(name, MNT_DETACH);
    ::rmdir(name);
    return mounted;
}

// A 16 KiB tmpfs at dir/fs; its old file (or image) board.bin; full or
// read-only as asked.
std::string SmallFileSystem(const fs::path& d, bool forWrite, bool fill, bool readOnly)
{
    const fs::path at = d / "fs";
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0)
        return {};
    Mounts().push_back(at.string());
    ::chmod(at.c_str(), 0777);
    const std::string path = forWrite ? OldFile(at / "board.bin") : ImageFile(at / "board.bin");
    if (fill) {
        std::ofstream filler(at / "filler", std::ios::binary);
        const std::string block(1024, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    if (readOnly)
        ::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k");
    return path;
}

const Row kRows[] = {
    {"missing", false, [](const fs::path& d, uid_t&, Helper&, bool) { return (d / "missing.bin").string(); },
     {false, "No such file or directory"}, {true, ""}, true},
    {"directory", false,
     [](const fs::path& d, uid_t&, Helper&, bool) {
         fs::create_directories(d / "folder.bin");
         return (d / "folder.bin").string();
     },
     {false, "is a directory"}, {false, "it is a directory", 4}},
    {"FIFO without a partner", false,
     [](const fs::path& d, uid_t&, Helper&, bool) {
         ::mkfifo((d / "pipe.bin").c_str(), 0644);
         return (d / "pipe.bin").string();
     },
     {false, "is a FIFO that nothing was written into"}, {false, "nothing reads it", 6}},
    {"FIFO with a partner", false,
     [](const fs::path& d, uid_t&, Helper& partner, bool forWrite) {
         const std::string fifo = (d / "pipe.bin").string();
         ::mkfifo(fifo.c_str(), 0644);
         if (forWrite)
             DrainFifo(partner, fifo, (d / "drained").string());
         else
             FeedFifo(partner, fifo, FileImageBytes());
         return fifo;
     },
     {true, ""}, {true, ""}},
    {"/dev/zero", false, [](const fs::path& d, uid_t&, Helper&, bool) { return Link(d, "zero.bin", "/dev/zero"); },
     {false, "is a character device, not a file"}, {true, ""}},
    {"/dev/full", false, [](const fs::path& d, uid_t&, Helper&, bool) { return Link(d, "full.bin", "/dev/full"); },
     {false, "is a character device, not a file"}, {false, "no space left on the device", 2}},
    {"read-only file", false,
     [](const fs::path& d, uid_t& as, Helper&, bool forWrite) {
         const std::string path = forWrite ? OldFile(d / "ro.bin", 0444) : ImageFile(d / "ro.bin");
         ::chmod(path.c_str(), 0444);
         if (IsRoot()) {  // root may write any file
             ::chown(path.c_str(), kNobody, kNobody);
             as = kNobody;
         }
         return path;
     },
     {true, ""}, {false, "the file may not be written; it is kept as it was (permission denied)", 10}},
    {"folder without write permission", false,
     [](const fs::path& d, uid_t& as, Helper&, bool) {
         fs::create_directories(d / "locked");
         ::chmod((d / "locked").c_str(), 0555);
         if (IsRoot())
             as = kNobody;
         return (d / "locked" / "new.bin").string();
     },
     {false, "No such file or directory"}, {false, "cannot create a file in its folder (permission denied)", 1}},
    {"name too long", false,
     [](const fs::path& d, uid_t&, Helper&, bool) { return (d / (std::string(300, 'n') + ".bin")).string(); },
     {false, "File name too long"}, {false, "(name too long)", 1}},
    {"non-UTF-8 name", false,
     [](const fs::path& d, uid_t&, Helper&, bool forWrite) {
         return forWrite ? OldFile(d / "\xff\xfe.bin") : ImageFile(d / "\xff\xfe.bin");
     },
     {true, ""}, {true, ""}, true},
    {"another user's file the user may write", true,
     [](const fs::path& d, uid_t& as, Helper&, bool forWrite) {
         const std::string path = forWrite ? OldFile(d / "theirs.bin", 0666) : ImageFile(d / "theirs.bin");
         ::chmod(path.c_str(), 0666);
         ::chown(path.c_str(), kDaemon, kDaemon);
         as = kNobody;
         return path;
     },
     {true, ""}, {false, "its owner or group cannot be kept", 11}},
    {"full file system", true,
     [](const fs::path& d, uid_t&, Helper&, bool forWrite) { return SmallFileSystem(d, forWrite, true, false); },
     {true, ""}, {false, "writing failed (no space left on the device)", 2}, false, true},
    {"read-only file system", true,
     [](const fs::path& d, uid_t&, Helper&, bool forWrite) { return SmallFileSystem(d, forWrite, false, true); },
     {true, ""}, {false, "(read-only file system)", 10}, false, true},
    {"another user's file written by root", true,
     [](const fs::path& d, uid_t&, Helper&, bool forWrite) {
         const std::string path = forWrite ? OldFile(d / "users.bin", 0640) : ImageFile(d / "users.bin");
         ::chown(path.c_str(), kNobody, kDaemon);
         return path;
     },
     {true, ""}, {true, ""}, true},
};

class WindowFiles : public WindowFixture, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        if (GetParam().needsRoot && !IsRoot())
            GTEST_SKIP() << "needs root to make another user's file";
        if (GetParam().mounts && !CanMount())
            GTEST_SKIP() << "cannot mount a file system here";
        Start();
        // The user a row runs as must reach the folder.
        ::chmod(folder.path().toLocal8Bit().constData(), 0777);
    }
    void TearDown() override
    {
        for (const std::string& at : Mounts())
            ::umount2(at.c_str(), MNT_DETACH);
        Mounts().clear();
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path().toStdString(), ignored))
            if (entry.is_directory(ignored))
                ::chmod(entry.path().c_str(), 0777);
        // QTemporaryDir cannot remove a name that is no UTF-8.
        for (const char* face : {"load", "page", "close"})
            fs::remove_all(fs::path(folder.path().toStdString()) / face, ignored);
    }

    // A folder of its own for each face.
    fs::path FaceFolder(const char* face)
    {
        const fs::path dir = fs::path(folder.path().toStdString()) / face;
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0777);
        return dir;
    }

    // A change the close prompt asks about.
    void ChangeTheImage()
    {
        PageControl<QCheckBox>(kGenericPage, ids::generic::kSelectorUnit)->click();
        QCoreApplication::processEvents();
    }

    std::string Written(const std::string& path, const fs::path& dir, Helper& partner)
    {
        if (partner.pid > 0) {  // a FIFO: what its reader took
            ::waitpid(partner.pid, nullptr, 0);
            partner.pid = -1;
            return Slurp((dir / "drained").string());
        }
        return Slurp(path);
    }

    // The checks after a write: the status text, the cause beside it, and
    // what the target holds.
    void CheckWrite(const Row& row, const std::string& path, const fs::path& dir, Helper& partner,
                    bool regularBefore, const struct stat& before)
    {
        const std::string image = ImageFileContent(ImageFileFormat::Bin, Image().data(), kSize);
        if (row.write.done) {
            EXPECT_EQ(dlg->statusText(), "Write data to file success");
            EXPECT_EQ(dlg->statusCause(), "");
            if (row.written || partner.pid > 0)
                EXPECT_EQ(Written(path, dir, partner), image);
        } else {
            EXPECT_EQ(dlg->statusText(), QString("Write data to file fail!(%1)").arg(row.write.code));
            const std::string cause = dlg->statusCause().toStdString();
            EXPECT_EQ(cause.rfind("Cannot write " + QString::fromStdString(path).toStdString() + ": ", 0), 0u)
                << cause;
            EXPECT_NE(cause.find(row.write.cause), std::string::npos) << cause;
            if (regularBefore)
                EXPECT_EQ(Slurp(path), kOld) << "refused, yet changed";
        }
        struct stat after {};
        if (regularBefore && row.written && ::stat(path.c_str(), &after) == 0) {
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        }
    }

    void WriteThrough(const char* face, const std::function<void(const std::string&)>& write)
    {
        SCOPED_TRACE(face);
        const Row& row = GetParam();
        const fs::path dir = FaceFolder(face);
        uid_t as = 0;
        Helper partner;
        const std::string path = row.make(dir, as, partner, true);
        struct stat before {};
        const bool regular = ::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);
        {
            const ActingAs acting(as);
            write(path);
        }
        CheckWrite(row, path, dir, partner, regular, before);
    }
};

TEST_P(WindowFiles, LoadFromFile)
{
    const Row& row = GetParam();
    const fs::path dir = FaceFolder("load");
    uid_t as = 0;
    Helper partner;
    const std::string path = row.make(dir, as, partner, false);
    const RomImageBytes old = Image();
    services.fileChoices.push_back(path);
    {
        const ActingAs acting(as);
        ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    }
    if (row.load.done) {
        EXPECT_EQ(dlg->statusText(), "Loading data from bin file success");
        EXPECT_EQ(dlg->statusCause(), "");
        EXPECT_TRUE(std::equal(Image().begin(), Image().begin() + kSize, FileImage().begin()));
        return;
    }
    EXPECT_EQ(dlg->statusText(), "Loading data from bin file fail!(1)");
    const std::string cause = dlg->statusCause().toStdString();
    EXPECT_EQ(cause.rfind("Cannot read " + path + ": ", 0), 0u) << cause;
    EXPECT_NE(cause.find(row.load.cause), std::string::npos) << cause;
    EXPECT_EQ(Image(), old) << "a failed load changed the image";
}

TEST_P(WindowFiles, PageWriteToABinFile)
{
    WriteThrough("page", [&](const std::string& path) {
        services.fileChoices.push_back(path);
        ChooseItem(Control<QComboBox>(ids::write_rom::kWriteTo), ShowWriteRomPage::kToBinFile);
        PageControl<QPushButton>(kWriteRomPage, ids::write_rom::kWrite)->click();
    });
}

TEST_P(WindowFiles, CloseAndSave)
{
    ChangeTheImage();
    bool closed = false;
    WriteThrough("close", [&](const std::string& path) {
        services.answers.push_back(Answer::Save);
        services.fileChoices.push_back(path);
        closed = dlg->close();
    });
    EXPECT_EQ(closed, GetParam().write.done) << "the window closes only once the image is saved";
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes[0].text, "Save changes before closing?");
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowFiles, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return RowName(info.param.name); });

// The cause goes with its status text: the next action's text clears it.
TEST_F(WindowFixture, TheCauseClearsWithTheNextStatusText)
{
    Start();
    services.fileChoices.push_back(Path("missing.bin"));
    ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    ASSERT_FALSE(dlg->statusCause().isEmpty());
    // Shown whole in the tooltip of its part of the status bar.
    const QString cause = dlg->statusCause();
    const auto labels = dlg->statusBar()->findChildren<QLabel*>();
    const auto shown = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == cause; });
    ASSERT_NE(shown, labels.end());
    EXPECT_EQ((*shown)->toolTip(), cause);
    EXPECT_TRUE((*shown)->isVisibleTo(dlg.get()));

    services.fileChoices.push_back(std::nullopt);
    ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    EXPECT_EQ(dlg->statusText(), "Load data from file canceled");
    EXPECT_EQ(dlg->statusCause(), "");
    EXPECT_FALSE((*shown)->isVisibleTo(dlg.get()));
    EXPECT_EQ((*shown)->toolTip(), "");

    // A name that says no image format is refused with that cause.
    services.fileChoices.push_back(Path("image.bin.txt"));
    ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    EXPECT_EQ(dlg->statusText(), "File format is invalid!");
    EXPECT_NE(dlg->statusCause().indexOf("its name says no image format"), -1) << dlg->statusCause().toStdString();
}

// The name says the format written; the page's entry decides only for a
// name that says none, and a config name is refused.
TEST_F(WindowFixture, TheNameChosenSaysTheFormatWritten)
{
    Start();
    struct Case {
        int entry;
        const char* name;
        std::optional<ImageFileFormat> format;  // nullopt: refused
    };
    for (const Case c : {Case{ShowWriteRomPage::kToHexFile, "a.bin", ImageFileFormat::Bin},
                         Case{ShowWriteRomPage::kToBinFile, "b.hex", ImageFileFormat::Hex},
                         Case{ShowWriteRomPage::kToBinFile, "c.ihx", ImageFileFormat::IntelHex},
                         Case{ShowWriteRomPage::kToHexFile, "d", ImageFileFormat::Hex},
                         Case{ShowWriteRomPage::kToBinFile, "e.toml", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        services.fileChoices.push_back(Path(c.name));
        ChooseItem(Control<QComboBox>(ids::write_rom::kWriteTo), c.entry);
        PageControl<QPushButton>(kWriteRomPage, ids::write_rom::kWrite)->click();
        if (!c.format) {
            EXPECT_EQ(dlg->statusText(), "Write data to file fail!(5)");
            EXPECT_NE(dlg->statusCause().indexOf("pelmora-cli encode"), -1);
            EXPECT_FALSE(fs::exists(Path(c.name)));
            continue;
        }
        EXPECT_EQ(Slurp(Path(c.name)), ImageFileContent(*c.format, Image().data(), kSize));
    }
}

}  // namespace
