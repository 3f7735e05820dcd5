// SPDX-License-Identifier: MIT
// pelmora-cli burn as a production line runs it, against virtual chips on the
// kernel's HID stack: two chips burned at once with a serial series, a chip
// plugged in while `burn --watch` waits, with Ctrl+C arriving during its
// burn, Ctrl+C during a burn without --watch, and --path nodes that are no
// chip, which reserve nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "production/serial.h"
#include "support/throwaway_postgres.h"
#include "vm/vm_support.h"

using namespace pelmora;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x1626;  // chips of their own, apart from the other tests' chips
constexpr const char* kIds = "0c76:1626";
constexpr unsigned kBytes = 512;

// pelmora-cli ARGS... in a child process; stdout and stderr together.
class CliProcess {
public:
    explicit CliProcess(std::vector<std::string> args)
    {
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pelmora-cli").string();
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            args.insert(args.begin(), program);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~CliProcess()
    {
        if (pid_ > 0 && code_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }

    // Reads until `text` shows in the output (`count` times) or the time is up.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                       std::size_t count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto found = [&] {
            std::size_t n = 0;
            for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1))
                ++n;
            return n >= count;
        };
        while (!found()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return found();
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Reads to the end and waits for the exit code.
    int Finish()
    {
        char buffer[4096];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) output_.append(buffer, static_cast<std::size_t>(got));
        int status = 0;
        waitpid(pid_, &status, 0);
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
    }
    void Signal(int signal) { kill(pid_, signal); }
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int code_ = -1;
    std::string output_;
};

std::string Image()
{
    std::string image(kBytes, '\0');
    for (unsigned i = 0; i < kBytes; ++i) image[i] = static_cast<char>(i * 5 + 1);
    image[0] = static_cast<char>(0xC7);
    image[1] = 0x61;
    return image;
}

// The image with `serial` in its Generic record.
std::string ImageWithSerial(production::Serial serial)
{
    const std::string image = Image();
    RomImageBytes bytes{};
    std::copy(image.begin(), image.end(), bytes.begin());
    production::WriteSerial(bytes, serial);
    return std::string(bytes.begin(), bytes.begin() + kBytes);
}

std::string EepromOf(vm::VirtualChip& chip)
{
    std::lock_guard<std::mutex> lock(chip.device->Lock());
    const auto& eeprom = chip.chip.Eeprom();
    return std::string(eeprom.begin(), eeprom.begin() + kBytes);
}

production::Serial SerialOf(const std::string& eeprom)
{
    RomImageBytes bytes{};
    std::copy(eeprom.begin(), eeprom.end(), bytes.begin());
    return production::ReadSerial(bytes);
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(CliBurn, TwoChipsAtOnceEachWithItsSerial)
{
    vm::VirtualChip a(kVid, kPid, kBytes), b(kVid, kPid, kBytes);
    ASSERT_FALSE(a.Plug().empty()) << a.error;
    ASSERT_FALSE(b.Plug().empty()) << b.error;
    WriteFile("/tmp/burn-image.bin", Image());
    std::filesystem::remove("/tmp/burn-two.db");

    CliProcess burn({"burn", "/tmp/burn-image.bin", "--device", kIds, "--serial-start", "0c7600002000",
                     "--serial-step", "16", "--db", "/tmp/burn-two.db"});
    ASSERT_EQ(burn.Finish(), 0) << burn.Output();
    EXPECT_NE(burn.Output().find("2 of 2 chips burned."), std::string::npos) << burn.Output();

    const std::string eepromA = EepromOf(a), eepromB = EepromOf(b);
    const std::set<production::Serial> serials{SerialOf(eepromA), SerialOf(eepromB)};
    EXPECT_EQ(serials, (std::set<production::Serial>{0x0c7600002000, 0x0c7600002010}));
    EXPECT_EQ(eepromA, ImageWithSerial(SerialOf(eepromA)));
    EXPECT_EQ(eepromB, ImageWithSerial(SerialOf(eepromB)));

    CliProcess log({"log", "--result", "ok", "--csv", "--db", "/tmp/burn-two.db"});
    ASSERT_EQ(log.Finish(), 0) << log.Output();
    EXPECT_NE(log.Output().find(a.node), std::string::npos) << log.Output();
    EXPECT_NE(log.Output().find(b.node), std::string::npos) << log.Output();
}

// Ctrl+C while a plugged-in chip is being burned: the burn finishes and is
// recorded, then the watch ends.
TEST(CliBurn, WatchBurnsAChipPluggedInAndCtrlCLetsItFinish)
{
    WriteFile("/tmp/burn-image.bin", Image());
    std::filesystem::remove("/tmp/burn-watch.db");
    CliProcess burn({"burn", "/tmp/burn-image.bin", "--device", kIds, "--serial-start", "77", "--watch", "--json",
                     "--db", "/tmp/burn-watch.db"});
    // Nothing is attached yet; give the watch a moment to start listening.
    ASSERT_FALSE(burn.WaitForOutput("\"event\"", std::chrono::milliseconds(500))) << burn.Output();

    vm::VirtualChip chip(kVid, kPid, kBytes);
    ASSERT_FALSE(chip.Plug().empty()) << chip.error;
    ASSERT_TRUE(burn.WaitForOutput("\"event\":\"started\"")) << burn.Output();
    burn.Signal(SIGINT);

    ASSERT_EQ(burn.Finish(), 0) << burn.Output();
    EXPECT_NE(burn.Output().find("\"event\":\"finished\""), std::string::npos) << burn.Output();
    EXPECT_NE(burn.Output().find("\"burned\":1"), std::string::npos) << burn.Output();
    EXPECT_EQ(EepromOf(chip), ImageWithSerial(0x77));
}

// Ctrl+C during a burn without --watch: the chip under way finishes and is
// recorded ok; no serial stays reserved.
TEST(CliBurn, CtrlCWithoutWatchLetsTheChipUnderWayFinish)
{
    vm::VirtualChip chip(kVid, kPid, kBytes);
    ASSERT_FALSE(chip.Plug().empty()) << chip.error;
    WriteFile("/tmp/burn-image.bin", Image());
    std::filesystem::remove("/tmp/burn-sigint.db");
    CliProcess burn({"burn", "/tmp/burn-image.bin", "--device", kIds, "--serial-start", "99", "--json", "--db",
                     "/tmp/burn-sigint.db"});
    ASSERT_TRUE(burn.WaitForOutput("\"event\":\"started\"")) << burn.Output();
    burn.Signal(SIGINT);

    ASSERT_EQ(burn.Finish(), 0) << burn.Output();
    EXPECT_NE(burn.Output().find("stopping: the burn under way finishes first"), std::string::npos) << burn.Output();
    EXPECT_NE(burn.Output().find("\"burned\":1"), std::string::npos) << burn.Output();
    EXPECT_EQ(EepromOf(chip), ImageWithSerial(0x99));

    CliProcess ok({"log", "--result", "ok", "--csv", "--db", "/tmp/burn-sigint.db"});
    ASSERT_EQ(ok.Finish(), 0) << ok.Output();
    EXPECT_NE(ok.Output().find(chip.node), std::string::npos) << ok.Output();
    CliProcess reserved({"log", "--result", "reserved", "--json", "--db", "/tmp/burn-sigint.db"});
    ASSERT_EQ(reserved.Finish(), 0) << reserved.Output();
    EXPECT_EQ(reserved.Output(), "");
}

// A PostgreSQL server restarted while `burn --watch` waits ends its
// session; the next chip plugged in is burned all the same, with the next
// serial, and the station says it made the connection again.
TEST(CliBurn, APostgresRestartDuringAWatchCostsNoChip)
{
    PELMORA_NEED_POSTGRES();
    auto& server = test::ThrowawayPostgres::Shared();
    const std::string uri = server.CreateDatabase("vm_watch");
    WriteFile("/tmp/burn-image.bin", Image());
    CliProcess burn({"burn", "/tmp/burn-image.bin", "--device", kIds, "--serial-start", "300", "--watch", "--json",
                     "--db", uri});
    ASSERT_FALSE(burn.WaitForOutput("\"event\"", std::chrono::milliseconds(500))) << burn.Output();

    vm::VirtualChip first(kVid, kPid, kBytes);
    ASSERT_FALSE(first.Plug().empty()) << first.error;
    ASSERT_TRUE(burn.WaitForOutput("\"event\":\"finished\"")) << burn.Output();
    ASSERT_TRUE(server.Restart());
    vm::VirtualChip second(kVid, kPid, kBytes);
    ASSERT_FALSE(second.Plug().empty()) << second.error;
    ASSERT_TRUE(burn.WaitForOutput("\"event\":\"finished\"", std::chrono::seconds(30), 2)) << burn.Output();
    burn.Signal(SIGINT);

    ASSERT_EQ(burn.Finish(), 0) << burn.Output();
    EXPECT_NE(burn.Output().find("\"burned\":2"), std::string::npos) << burn.Output();
    EXPECT_NE(burn.Output().find("the connection was made again"), std::string::npos) << burn.Output();
    EXPECT_EQ(EepromOf(first), ImageWithSerial(0x300));
    EXPECT_EQ(EepromOf(second), ImageWithSerial(0x301));
    EXPECT_EQ(server.Scalar(uri, "SELECT count(*) FROM burns WHERE result = 'ok'"), "2");
}

// A --path that is no chip of the IDs burn writes (without --device the
// settings' 0c76:161b): a node that is not there, a chip of other IDs, a
// plain file. Each is refused before anything is reserved: the record is
// not even made.
TEST(CliBurn, APathThatIsNoChipReservesNothing)
{
    vm::VirtualChip other(kVid, kPid, kBytes);
    ASSERT_FALSE(other.Plug().empty()) << other.error;
    WriteFile("/tmp/burn-image.bin", Image());
    struct Case {
        std::string path;
        std::string said;
    };
    for (const Case& c : std::vector<Case>{{"/dev/hidraw250", "/dev/hidraw250 does not exist"},
                                           {other.node, other.node + " is not a hidraw node of a chip with 0c76:161b"},
                                           {"/tmp/burn-image.bin", "is not a hidraw node of a chip with 0c76:161b"}}) {
        std::filesystem::remove("/tmp/burn-refused.db");
        CliProcess burn({"burn", "/tmp/burn-image.bin", "--serial-start", "1", "--db", "/tmp/burn-refused.db",
                         "--path", c.path});
        EXPECT_EQ(burn.Finish(), 2) << burn.Output();
        EXPECT_NE(burn.Output().find(c.said), std::string::npos) << burn.Output();
        EXPECT_FALSE(std::filesystem::exists("/tmp/burn-refused.db")) << c.path;
    }
    EXPECT_EQ(EepromOf(other), std::string(kBytes, '\xff'));
}

}  // namespace
