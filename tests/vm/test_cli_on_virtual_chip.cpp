// SPDX-License-Identifier: MIT
// pelmora-cli as a production line runs it, against the virtual chip on the
// kernel's HID stack: list it, write an image with a backup of what the
// EEPROM held, verify it, and diff the chip against files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "vm/vm_support.h"

using namespace pelmora;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x1625;  // a chip of its own, apart from the other tests' chips
constexpr const char* kIds = "0c76:1625";

struct CliRun {
    int code = -1;
    std::string output;  // stdout and stderr together
};

// pelmora-cli ARGS... in a child process, with the environment given.
CliRun Cli(std::vector<std::string> args, std::vector<std::string> env = {})
{
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pelmora-cli").string();
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) putenv(e.data());
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    CliRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, got);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(CliOnVirtualChip, ListWriteWithBackupVerifyAndDiff)
{
    vm::VirtualChip chip(kVid, kPid, 512);
    std::string old(512, '\0');
    for (unsigned i = 0; i < 512; ++i) old[i] = static_cast<char>(i * 11 + 5);
    std::copy(old.begin(), old.end(), chip.chip.Eeprom().begin());
    const std::string node = chip.Plug();
    ASSERT_FALSE(node.empty()) << chip.error;

    // list: the node, the IDs and that this user may open it.
    const CliRun list = Cli({"list", "--device", kIds});
    ASSERT_EQ(list.code, 0) << list.output;
    EXPECT_NE(list.output.find(node + "  " + kIds), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("access:       yes"), std::string::npos) << list.output;

    // write: the old contents go to a backup first, then the image goes in
    // and is read back.
    std::string image(512, '\0');
    for (unsigned i = 0; i < 512; ++i) image[i] = static_cast<char>(255 - i);
    image[0] = static_cast<char>(0xC7);
    image[1] = 0x61;
    WriteFile("/tmp/cli-new.bin", image);
    std::filesystem::remove_all("/tmp/cli-state");
    const CliRun write = Cli({"write", "--device", kIds, "/tmp/cli-new.bin"}, {"XDG_STATE_HOME=/tmp/cli-state"});
    ASSERT_EQ(write.code, 0) << write.output;
    EXPECT_NE(write.output.find("Write data to EEPROM success!"), std::string::npos) << write.output;
    {
        std::lock_guard<std::mutex> lock(chip.device->Lock());
        const auto& eeprom = chip.chip.Eeprom();
        EXPECT_EQ(std::string(eeprom.begin(), eeprom.begin() + 512), image);
    }
    std::vector<std::filesystem::path> backups;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp/cli-state/pelmora/backups"))
        backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(ReadFile(backups[0]), old);
    EXPECT_NE(write.output.find(backups[0].string()), std::string::npos) << write.output;

    // verify: the chip holds the file.
    const CliRun verify = Cli({"verify", "--device", kIds, "/tmp/cli-new.bin"});
    EXPECT_EQ(verify.code, 0) << verify.output;

    // diff against the file it holds, and against one it does not.
    const CliRun same = Cli({"diff", "/tmp/cli-new.bin", "--device", kIds});
    EXPECT_EQ(same.code, 0) << same.output;
    EXPECT_EQ(same.output, "");
    std::string other = image;
    other[26] = 0x20;  // UsbPid
    WriteFile("/tmp/cli-other.bin", other);
    const CliRun differs = Cli({"diff", "/tmp/cli-other.bin", "--path", node});
    EXPECT_EQ(differs.code, 1) << differs.output;
    char expected[64];
    std::snprintf(expected, sizeof expected, "header.UsbPid: 0x%02x20 -> 0x%02x%02x", static_cast<unsigned char>(image[27]),
                  static_cast<unsigned char>(image[27]), static_cast<unsigned char>(image[26]));
    EXPECT_NE(differs.output.find(expected), std::string::npos) << differs.output;
    const CliRun verifyOther = Cli({"verify", "--device", kIds, "/tmp/cli-other.bin"});
    EXPECT_EQ(verifyOther.code, 1) << verifyOther.output;
}

// A user who may not open the node learns why from list, as from the window.
TEST(CliOnVirtualChip, ListSaysWhyANodeWillNotOpen)
{
    vm::VirtualChip chip(kVid, kPid, 256);
    const std::string node = chip.Plug();
    ASSERT_FALSE(node.empty()) << chip.error;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        const CliRun list = Cli({"list", "--device", kIds});
        const bool ok = list.code == 0 &&
                        list.output.find("access:       no: " + node + ": Permission denied. To give your desktop "
                                         "user access, install the udev rule") != std::string::npos;
        if (!ok) fprintf(stderr, "%s\n", list.output.c_str());
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
