// SPDX-License-Identifier: MIT
// pelmora-virtual-chip as a user runs it: loads its .bin file, serves the
// chip until SIGTERM or SIGINT and saves what Pelmora burnt into it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "device/chip_link.h"
#include "support/recording_services.h"
#include "support/stand_ins.h"
#include "vm/vm_support.h"

using namespace pelmora;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x1620;

// /proc/self/exe resolves to the running test binary, so the tool is looked up beside it whatever
// the working directory is.
std::string ToolPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pelmora-virtual-chip").string();
}

// A file that cannot be opened gives an empty vector, which then fails the caller's comparison
// instead of throwing.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tool in a child process; its output is read line by line.
class ToolProcess {
public:
    explicit ToolProcess(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Standard output and standard error share the pipe, so Output() holds the tool's
            // error messages too.
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            args.insert(args.begin(), ToolPath());
            std::vector<char*> argv;
            // These pointers refer to the strings in args, so they are taken only after the insert
            // above, which can move them.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // putenv keeps the pointer, not a copy; the strings in env live until execv hands the
            // environment on.
            for (auto& e : env) putenv(e.data());
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the parent's exit handlers and copied
            // stdio buffers, and Stop() then returns 127.
            _exit(127);
        }
        // While the parent held a write end, fgets would never see end of file after the tool
        // exits.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    // A failed ASSERT leaves the test before Stop(); the tool is then killed outright and reaped,
    // so it does not outlive the test.
    ~ToolProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }

    // Reads output until a line contains `text`; all output so far.
    bool WaitForLine(const std::string& text)
    {
        // fgets blocks until output or end of file, so false means the pipe was closed without the
        // text, not that time ran out.
        char line[512];
        while (out_ && fgets(line, sizeof line, out_)) {
            output_ += line;
            if (std::string(line).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Signal 0 delivers nothing, so Stop(0) just waits for a tool expected to exit by itself. The
    // wait comes before the last read, so the output still unread must fit in the pipe's buffer.
    int Stop(int signal)
    {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Once reaped, the pid may be reused; this keeps the destructor from killing it.
        exited_ = true;
        char line[512];
        while (out_ && fgets(line, sizeof line, out_)) output_ += line;
        // A tool killed by SIGTERM (15) rather than exiting gives 143, so it cannot pass for a
        // clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    bool exited_ = false;
    std::string output_;
};

TEST(VirtualChipTool, ServesItsFileAndSavesWhatWasBurnt)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string file = "/tmp/chip-" + std::to_string(signal) + ".bin";
        std::vector<std::uint8_t> start(512);
        // The signal number shifts the pattern, so each round has its own contents: SIGTERM starts
        // 15, 28, 41, SIGINT 2, 15, 28.
        for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 13 + signal);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool starts.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(start.data()), start.size());

        ToolProcess tool({"--vid", "0c76", "--pid", "1620", "--file", file});
        ASSERT_TRUE(tool.WaitForLine(" on /dev/hidraw")) << tool.Output();
        EXPECT_NE(tool.Output().find("24C04 EEPROM (512 bytes)"), std::string::npos) << tool.Output();

        test::RecordingServices services;
        test::RecordingStatus status;
        test::NoSleep sleeper;
        ChipLink link(vm::Hidapi(), services, status, sleeper);
        RomImageBytes read;
        ASSERT_EQ(link.ReadEeprom(kPid, kVid, read, 512), 0) << ::testing::PrintToString(services.Texts());
        EXPECT_TRUE(std::equal(start.begin(), start.end(), read.begin()));

        RomImageBytes burnt;
        // Counts down and wraps: index 2 holds 253, index 255 holds 0, index 256 holds 255 again.
        for (std::size_t i = 0; i < burnt.size(); ++i) burnt[i] = static_cast<std::uint8_t>(255 - i);
        burnt[0] = 0xC7;
        burnt[1] = 0x61;
        ASSERT_EQ(link.WriteEeprom(kPid, kVid, std::span(burnt).first(512)), 0) << ::testing::PrintToString(services.Texts());

        EXPECT_EQ(tool.Stop(signal), 0) << tool.Output();
        EXPECT_NE(tool.Output().find("EEPROM saved to " + file), std::string::npos) << tool.Output();
        // Read only after Stop() has reaped the tool, when the save is over; comparing vectors
        // also checks that the file is exactly 512 bytes.
        EXPECT_EQ(ReadFile(file), std::vector<std::uint8_t>(burnt.begin(), burnt.begin() + 512));
        // The device is gone with the tool.
        EXPECT_EQ(OpenDevice(vm::Hidapi(), kPid, kVid), nullptr);
    }
}

// Started through sudo, the tool gives the node to the user who ran sudo,
// who can then burn the chip without being root, and becomes that user
// before it touches the file: the EEPROM file it saves is theirs.
TEST(VirtualChipTool, HandsTheNodeAndTheSavedFileToTheSudoUser)
{
    const std::string file = "/tmp/sudo-chip.bin";
    // With no earlier file left, the owner checked below is that of a file this run created.
    std::filesystem::remove(file);
    ToolProcess tool({"--pid", "1620", "--size", "256", "--file", file}, {"SUDO_UID=65534", "SUDO_GID=65534"});
    ASSERT_TRUE(tool.WaitForLine(" on /dev/hidraw")) << tool.Output();
    EXPECT_NE(tool.Output().find("belongs to user 65534"), std::string::npos) << tool.Output();

    // Dropping root cannot be undone, so a child does it and the test process keeps its rights for
    // the later tests.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        test::RecordingServices services;
        test::RecordingStatus status;
        test::NoSleep sleeper;
        ChipLink link(vm::Hidapi(), services, status, sleeper);
        RomImageBytes read;
        // The read's code becomes the exit status, and _exit keeps the child from running on into
        // the rest of the tests.
        _exit(link.ReadEeprom(kPid, kVid, read, 256));
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "ReadEeprom as the sudo user";
    EXPECT_EQ(tool.Stop(SIGTERM), 0) << tool.Output();
    EXPECT_NE(tool.Output().find("EEPROM saved to " + file), std::string::npos) << tool.Output();
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_size, 256);
}

// A link in a shared folder where --file points: another user's is not
// followed at all; the sudo user's own is followed as that user, who cannot
// write where root could.
TEST(VirtualChipTool, APlantedLinkMakesRootWriteNothing)
{
    struct Case {
        uid_t linkOwner;
        const char* said;
    } cases[] = {{4321, "is a symbolic link of user 4321: not followed"}, {65534, "could not save the EEPROM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkOwner);
        const std::string target = "/etc/pelmora-planted-" + std::to_string(c.linkOwner);
        const std::string link = "/tmp/planted-" + std::to_string(c.linkOwner) + ".bin";
        std::filesystem::remove(target);
        std::filesystem::remove(link);
        // The target does not exist, so a write through the link would show up as a new file.
        std::filesystem::create_symlink(target, link);
        // lchown changes the link itself; chown would follow it to the missing target and fail.
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ToolProcess tool({"--pid", "1620", "--size", "256", "--file", link}, {"SUDO_UID=65534", "SUDO_GID=65534"});
        if (c.linkOwner == 65534) {
            ASSERT_TRUE(tool.WaitForLine(" on /dev/hidraw")) << tool.Output();
            // Here the tool serves the chip normally and fails only at the save on the way out,
            // hence 1 after SIGTERM.
            EXPECT_EQ(tool.Stop(SIGTERM), 1) << tool.Output();
        } else {
            // Here the tool refuses the link and ends unprompted, so no signal is sent.
            EXPECT_EQ(tool.Stop(0), 1) << tool.Output();
        }
        EXPECT_NE(tool.Output().find(c.said), std::string::npos) << tool.Output();
        EXPECT_FALSE(std::filesystem::exists(target));
        std::filesystem::remove(link);
    }
}

TEST(VirtualChipTool, RefusesBadOptionsWithoutCreatingADevice)
{
    ToolProcess tool({"--pid", "1620", "--size", "300"});
    // Bad options exit with 2, apart from the 1 of a refused link or failed save.
    EXPECT_EQ(tool.Stop(0), 2) << tool.Output();
    EXPECT_NE(tool.Output().find("--size"), std::string::npos) << tool.Output();
    EXPECT_EQ(OpenDevice(vm::Hidapi(), kPid, kVid), nullptr);
}

}  // namespace
