// SPDX-License-Identifier: MIT
// The table of hostile paths against the faces that load an image without
// a window: pelmora-station's image choice and the virtual chip's --file.
// Each row says what each must do (read the image, or refuse with which
// words) and checks that the file read is left byte for byte as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <functional>

#include "files/image_io.h"
#include "sim/virtual_chip/chip_options.h"
#include "station/station_setup.h"
#include "support/fifo_partner.h"
#include "support/row_name.h"

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kSize = 512;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ImageBytes()
{
    std::string bytes(kSize, '\0');
    for (unsigned i = 0; i < kSize; ++i)
        bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

std::string Put(const fs::path& path, const std::string& content, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
    return path.string();
}

struct Outcome {
    bool read;
    const char* words;  // in the refusal; "" when read
};

struct Row {
    const char* name;
    std::function<std::string(const fs::path& dir, Helper& writer)> make;
    Outcome station;
    Outcome chip;
    std::string expected = ImageBytes();  // the EEPROM's bytes after a read
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"missing", [](const fs::path& d, Helper&) { return (d / "missing.bin").string(); },
     {false, "No such file or directory"}, {true, ""}, std::string(kSize, '\xff')},
    {"directory",
     [](const fs::path& d, Helper&) {
         fs::create_directories(d / "folder.bin");
         return (d / "folder.bin").string();
     },
     {false, "is a directory"}, {false, "is a folder"}},
    {"FIFO without a writer",
     [](const fs::path& d, Helper&) {
         ::mkfifo((d / "pipe.bin").c_str(), 0644);
         return (d / "pipe.bin").string();
     },
     {false, "is a FIFO that nothing was written into"}, {false, "is a FIFO that nothing was written into"}},
    {"FIFO with a writer",
     [](const fs::path& d, Helper& writer) {
         ::mkfifo((d / "pipe.bin").c_str(), 0644);
         FeedFifo(writer, (d / "pipe.bin").string(), ImageBytes());
         return (d / "pipe.bin").string();
     },
     {true, ""}, {true, ""}},
    {"/dev/zero",
     [](const fs::path& d, Helper&) {
         fs::create_symlink("/dev/zero", d / "zero.bin");
         return (d / "zero.bin").string();
     },
     {false, "is a character device, not a file"}, {false, "is a character device, not a file"}},
    {"name too long", [](const fs::path& d, Helper&) { return (d / (std::string(300, 'n') + ".bin")).string(); },
     {false, "File name too long"}, {false, "File name too long"}},
    // The station's names pass through Qt's UTF-16 strings, which cannot hold
    // such a name: it says the file is not there rather than read another.
    {"non-UTF-8 name", [](const fs::path& d, Helper&) { return Put(d / "\xff\xfe.bin", ImageBytes()); },
     {false, "No such file or directory"}, {true, ""}},
    {"read-only file", [](const fs::path& d, Helper&) { return Put(d / "ro.bin", ImageBytes(), 0444); },
     {true, ""}, {true, ""}},
    {"hex text", [](const fs::path& d, Helper&) { return Put(d / "two.hex", "0A 0b\r\n"); }, {true, ""}, {true, ""},
     std::string("\x0a\x0b", 2) + std::string(kSize - 2, '\xff')},
    {"broken hex text", [](const fs::path& d, Helper&) { return Put(d / "bad.hex", "0A\r\nzz\r\n"); },
     {false, "line 2, column 1: 'z' is no hex digit"}, {false, "line 2, column 1: 'z' is no hex digit"}},
};

class FileFaces : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/pelmora_faces_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The row's target for one face, in a folder of its own, and what a
    // regular file there held before.
    std::string Make(const char* face, Helper& writer)
    {
        fs::create_directories(dir / face);
        const std::string path = GetParam().make(dir / face, writer);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            before[path] = Slurp(path);
        return path;
    }
    void CheckUntouched()
    {
        for (const auto& [path, content] : before)
            EXPECT_EQ(Slurp(path), content) << "reading changed " << path;
    }

    fs::path dir;
    std::map<std::string, std::string> before;
};

TEST_P(FileFaces, StationImageChoice)
{
    const Row& row = GetParam();
    Helper writer;
    const std::string path = Make("station", writer);
    const auto image = station::LoadImage(QFile::decodeName(QByteArray::fromStdString(path)), 1);
    ASSERT_EQ(image.ok(), row.station.read) << (image.ok() ? std::string() : image.error());
    if (row.station.read) {
        EXPECT_EQ(std::string(image->bytes.begin(), image->bytes.begin() + kSize), row.expected);
    } else {
        EXPECT_EQ(image.error().rfind(QFile::encodeName(QFile::decodeName(path.c_str())).toStdString() + ": ", 0), 0u)
            << image.error();
        EXPECT_NE(image.error().find(row.station.words), std::string::npos) << image.error();
    }
    CheckUntouched();
}

TEST_P(FileFaces, VirtualChipFile)
{
    const Row& row = GetParam();
    Helper writer;
    const std::string path = Make("chip", writer);
    const LoadedEeprom loaded = LoadEepromFile(path, kSize);
    ASSERT_EQ(loaded.ok, row.chip.read) << loaded.note;
    if (row.chip.read) {
        EXPECT_EQ(std::string(loaded.bytes.begin(), loaded.bytes.end()), row.expected);
    } else {
        EXPECT_EQ(loaded.note.rfind(path, 0), 0u) << loaded.note;
        EXPECT_NE(loaded.note.find(row.chip.words), std::string::npos) << loaded.note;
    }
    CheckUntouched();
}

INSTANTIATE_TEST_SUITE_P(Paths, FileFaces, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return RowName(info.param.name); });

// The chip keeps its EEPROM in the format its file's name says, and refuses a config.
TEST(VirtualChipFileFormat, TheNameSaysTheFormat)
{
    EXPECT_EQ(EepromFileFormat("eeprom.bin"), ImageFileFormat::Bin);
    EXPECT_EQ(EepromFileFormat("eeprom.HEX"), ImageFileFormat::Hex);
    EXPECT_EQ(EepromFileFormat("eeprom.ihx"), ImageFileFormat::IntelHex);
    EXPECT_EQ(EepromFileFormat("eeprom"), ImageFileFormat::Bin);
    const LoadedEeprom config = LoadEepromFile("/nonexistent-folder/board.toml", kSize);
    EXPECT_FALSE(config.ok);
    EXPECT_NE(config.note.find("is a config"), std::string::npos) << config.note;
}

}  // namespace
