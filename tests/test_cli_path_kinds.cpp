// SPDX-License-Identifier: MIT
// Every subcommand that reads or writes a file, given what is not a plain
// file: a missing one, a directory, FIFOs with and without a partner,
// devices, a symbolic link, a name that is not UTF-8. Each run happens in a
// child process with a bounded wait, so that a run that would hang fails
// instead of stopping the suite; what the child did to the chip comes back
// with its output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/fifo_partner.h"
#include "config/config_toml.h"
#include "image/image_fields.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int kBoundSeconds = 20;  // far beyond any run; only a hang reaches it

std::string Framed(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

std::string Unframe(const std::string& data, std::size_t& at)
{
    const std::size_t colon = data.find(':', at);
    if (colon == std::string::npos)
        return {};
    const std::size_t length = std::stoul(data.substr(at, colon - at));
    at = colon + 1 + length;
    return data.substr(colon + 1, length);
}

struct Entry {
    char type;  // 'f' file, 'd' directory, 'p' FIFO, 'c' device, 'l' link
    std::string content;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.type << " " << entry.content.size() << " bytes"; }

class CliSpecialPaths : public CliTest {
protected:
    CliSpecialPaths()
    {
        backend.Attach(chip, 0x161B, 0x0C76);
        image = SampleImage();
        std::copy(image.begin(), image.begin() + 512, chip.Eeprom().begin());
        WriteImage("good.bin", image, 512);
        WriteFile("good.toml", config::ConfigText(DescribeImage(image, 1)));
    }

    struct Outcome {
        CliResult result;
        std::string eeprom;  // the chip's after the run
        bool hung = false;
    };

    // Run(args) in a child, given at most kBoundSeconds.
    Outcome RunBounded(const std::vector<std::string>& args)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        std::fflush(nullptr);  // else the child's exit could print the test's output twice
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const CliResult r = Run(args);
            const std::string eeprom(chip.Eeprom().begin(), chip.Eeprom().end());
            WriteAllTo(fds[1], Framed(std::to_string(r.code)) + Framed(r.out) + Framed(r.err) + Framed(eeprom));
            ::_exit(0);
        }
        ::close(fds[1]);
        Outcome outcome;
        std::string data;
        pollfd wait{fds[0], POLLIN, 0};
        for (;;) {
            if (::poll(&wait, 1, kBoundSeconds * 1000) <= 0) {
                outcome.hung = true;
                ::kill(pid, SIGKILL);
                break;
            }
            char chunk[4096];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            data.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ::waitpid(pid, nullptr, 0);
        if (!outcome.hung) {
            std::size_t at = 0;
            outcome.result.code = std::stoi(Unframe(data, at));
            outcome.result.out = Unframe(data, at);
            outcome.result.err = Unframe(data, at);
            outcome.eeprom = Unframe(data, at);
        }
        return outcome;
    }

    // Whether the helper ends by itself within the bound.
    static bool Finished(Helper& helper)
    {
        for (int waited = 0; waited < kBoundSeconds * 10; ++waited) {
            if (::waitpid(helper.pid, nullptr, WNOHANG) == helper.pid) {
                helper.pid = -1;
                return true;
            }
            ::usleep(100000);
        }
        return false;
    }

    // Every entry of the test's folder, links not followed.
    std::map<std::string, Entry> Snapshot() const
    {
        std::map<std::string, Entry> entries;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string name = std::filesystem::relative(e.path(), folder).string();
            const auto status = e.symlink_status();
            if (std::filesystem::is_symlink(status))
                entries[name] = {'l', std::filesystem::read_symlink(e.path()).string()};
            else if (std::filesystem::is_directory(status))
                entries[name] = {'d', {}};
            else if (std::filesystem::is_fifo(status))
                entries[name] = {'p', {}};
            else if (std::filesystem::is_character_file(status))
                entries[name] = {'c', {}};
            else
                entries[name] = {'f', ReadFile(name)};
        }
        return entries;
    }

    static bool Root() { return ::geteuid() == 0; }

    // A device like /dev/`name`: as root a node of our own in the test's
    // folder, so that a broken writer can never replace the system's.
    std::string Device(const char* name, unsigned minor) const
    {
        if (!Root())
            return std::string("/dev/") + name;
        const std::string path = Path(name);
        EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0);
        return path;
    }

    static void ExpectOnlyOurLines(const std::string& err)
    {
        std::size_t at = 0;
        while (at < err.size()) {
            EXPECT_EQ(err.compare(at, 13, "pelmora-cli: "), 0) << err;
            at = err.find('\n', at);
            at = at == std::string::npos ? err.size() : at + 1;
        }
    }

    std::string Eeprom() { return std::string(chip.Eeprom().begin(), chip.Eeprom().end()); }

    SimulatedChip chip{2048};
    RomImageBytes image{};
};

struct Command {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> args;
    bool config;  // its input is a config
    bool compares = false;  // diff, verify: an input they cannot read is trouble (2), not a difference
};

// --- inputs -----------------------------------------------------------------------------

TEST_F(CliSpecialPaths, EveryInputIsAFileAPipeOrRefusedWithItsReason)
{
    const std::string good = Path("good.bin");
    const Command commands[] = {
        {"dump", [](const std::string& x) { return std::vector<std::string>{"dump", x}; }, false},
        {"decode", [](const std::string& x) { return std::vector<std::string>{"decode", x}; }, false},
        {"encode", [&](const std::string& x) { return std::vector<std::string>{"encode", x, "-o", Path("out.bin")}; },
         true},
        {"set",
         [&](const std::string& x) {
             return std::vector<std::string>{"set", "--json", x, "header.UsbPid=0x1234", "-o", Path("out.bin")};
         },
         false},
        {"diff A", [&](const std::string& x) { return std::vector<std::string>{"diff", x, good}; }, false, true},
        {"diff B", [&](const std::string& x) { return std::vector<std::string>{"diff", good, x}; }, false, true},
        {"verify", [](const std::string& x) { return std::vector<std::string>{"verify", "--json", x}; }, false,
         true},
        {"write", [](const std::string& x) { return std::vector<std::string>{"write", "--no-backup", x}; }, false},
    };
    struct Kind {
        const char* name;
        // Makes the input; returns its path. `content` is what a file of it would hold.
        std::function<std::string(const std::string& content, const std::string& extension, Helper&)> make;
        int code;
        const char* err;  // after "cannot read PATH: "
    };
    const Kind kinds[] = {
        {"missing", [&](auto&, auto&, auto&) { return Path("missing.bin"); }, 1, "No such file or directory"},
        {"directory",
         [&](auto&, auto&, auto&) {
             std::filesystem::create_directory(Path("dir"));
             return Path("dir");
         },
         1, "is a directory"},
        {"FIFO without a writer",
         [&](auto&, auto&, auto&) {
             ::mkfifo(Path("fifo").c_str(), 0644);
             return Path("fifo");
         },
         1, "is a FIFO that nothing was written into"},
        {"FIFO with a writer",
         [&](const std::string& content, auto&, Helper& writer) {
             ::mkfifo(Path("fifo").c_str(), 0644);
             FeedFifo(writer, Path("fifo"), content);
             return Path("fifo");
         },
         0, ""},
        {"/dev/null", [&](auto&, auto&, auto&) { return Device("null", 3); }, 1, "is a character device"},
        {"/dev/full", [&](auto&, auto&, auto&) { return Device("full", 7); }, 1, "is a character device"},
        {"/dev/zero", [&](auto&, auto&, auto&) { return Device("zero", 5); }, 1, "is a character device"},
        {"symbolic link",
         [&](auto&, const std::string& extension, auto&) {
             std::filesystem::create_symlink(Path("good" + extension), Path("link" + extension));
             return Path("link" + extension);
         },
         0, ""},
        {"a name that is not UTF-8",
         [&](const std::string& content, const std::string& extension, auto&) {
             WriteFile("n\xff\xfe" + extension, content);
             return Path("n\xff\xfe" + extension);
         },
         0, ""},
    };
    for (const Kind& kind : kinds)
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(kind.name) + ", " + command.name);
            const std::string extension = command.config ? ".toml" : ".bin";
            const std::string content = ReadFile("good" + extension);
            Helper helper;
            const std::string input = kind.make(content, extension, helper);
            const auto before = Snapshot();
            const Outcome outcome = RunBounded(command.args(input));
            ASSERT_FALSE(outcome.hung);
            const CliResult& r = outcome.result;
            EXPECT_EQ(r.code, kind.code != 0 && command.compares ? 2 : kind.code) << r.err;
            if (kind.code != 0) {
                EXPECT_NE(r.err.find("cannot read " + input + ": " + kind.err), std::string::npos) << r.err;
            }
            ExpectOnlyOurLines(r.err);
            if (r.code == 0 && r.out.starts_with("{")) {  // JSON that names the input is valid
                EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
            }
            auto after = Snapshot();
            after.erase("out.bin");
            EXPECT_EQ(after, before);
            EXPECT_EQ(outcome.eeprom, Eeprom());  // the chip already holds good.bin: nothing changes it
            std::filesystem::remove_all(folder / "dir");
            for (const char* name : {"fifo", "null", "full", "zero", "link.bin", "link.toml", "out.bin"})
                std::filesystem::remove(folder / name);
            std::filesystem::remove(Path("n\xff\xfe" + extension));
        }
}

// stdin is read once through the same reader: a pipe works, a terminal is refused.
TEST_F(CliSpecialPaths, StdinIsReadOnceAndATerminalIsRefused)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_TRUE(WriteAllTo(pipeFds[1], ReadFile("good.bin")));
    ::close(pipeFds[1]);
    stdinFd = pipeFds[0];
    const CliResult piped = Run({"decode", "-", "-o", Path("piped.toml")});
    ::close(pipeFds[0]);
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(ReadFile("piped.toml"), ReadFile("good.toml"));

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    stdinFd = slave;
    const CliResult terminal = Run({"dump", "-"});
    ::close(slave);
    ::close(master);
    EXPECT_EQ(terminal.code, 1);
    EXPECT_NE(terminal.err.find("pelmora-cli: cannot read stdin: is a terminal"), std::string::npos) << terminal.err;
}

// --- outputs ----------------------------------------------------------------------------

TEST_F(CliSpecialPaths, EveryOutputIsWrittenCompletelyOrLeftAsItWas)
{
    const std::string goodBin = Path("good.bin"), goodToml = Path("good.toml");
    const Command commands[] = {
        {"read", [](const std::string& x) { return std::vector<std::string>{"read", "-o", x}; }, false},
        {"decode", [&](const std::string& x) { return std::vector<std::string>{"decode", goodBin, "-o", x}; }, false},
        {"encode", [&](const std::string& x) { return std::vector<std::string>{"encode", goodToml, "-o", x}; }, false},
        {"set",
         [&](const std::string& x) {
             return std::vector<std::string>{"set", "--json", goodBin, "header.UsbPid=0x1234", "-o", x};
         },
         false},
        {"write --backup",
         [&](const std::string& x) { return std::vector<std::string>{"write", "--backup", x, goodBin}; }, false},
    };
    struct Kind {
        const char* name;
        std::function<std::string(Helper&)> make;  // returns the output's path
        int code;
        std::set<std::string> changes;  // the entries that may change on success
    };
    const Kind kinds[] = {
        {"in a missing folder", [&](Helper&) { return Path("none/out.bin"); }, 1, {}},
        {"directory",
         [&](Helper&) {
             std::filesystem::create_directory(Path("dir"));
             return Path("dir");
         },
         1, {}},
        {"FIFO with a reader",
         [&](Helper& reader) {
             ::mkfifo(Path("fifo").c_str(), 0644);
             DrainFifo(reader, Path("fifo"), Path("got"));
             return Path("fifo");
         },
         0, {"got"}},
        {"FIFO without a reader",
         [&](Helper&) {
             ::mkfifo(Path("fifo").c_str(), 0644);
             return Path("fifo");
         },
         1, {}},
        {"/dev/null", [&](Helper&) { return Device("null", 3); }, 0, {}},
        {"/dev/full", [&](Helper&) { return Device("full", 7); }, 1, {}},
        {"/dev/zero", [&](Helper&) { return Device("zero", 5); }, 0, {}},
        {"symbolic link",
         [&](Helper&) {
             WriteFile("target.bin", "old");
             std::filesystem::create_symlink(Path("target.bin"), Path("link.bin"));
             return Path("link.bin");
         },
         0, {"target.bin"}},
        {"a name that is not UTF-8", [&](Helper&) { return Path("o\xff\xfe.bin"); }, 0, {"o\xff\xfe.bin"}},
    };
    for (const Kind& kind : kinds)
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(kind.name) + ", " + command.name);
            // A backup never replaces a file, not even through a link.
            const bool backupOverFile =
                command.name == std::string("write --backup") && kind.name == std::string("symbolic link");
            const std::set<std::string> changes = backupOverFile ? std::set<std::string>{} : kind.changes;
            Helper helper;
            const std::string output = kind.make(helper);
            const auto before = Snapshot();
            const Outcome outcome = RunBounded(command.args(output));
            ASSERT_FALSE(outcome.hung);
            const CliResult& r = outcome.result;
            EXPECT_EQ(r.code, backupOverFile ? 1 : kind.code) << r.err;
            ExpectOnlyOurLines(r.err);
            if (r.code != 0) {
                EXPECT_NE(r.err.find(output), std::string::npos) << r.err;
            }
            if (r.code == 0 && r.out.starts_with("{")) {
                EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
            }
            if (r.code == 0 && kind.name != std::string("FIFO with a reader")) {
                for (const std::string& name : changes)
                    EXPECT_NE(ReadFile(name), before.contains(name) ? before.at(name).content : "") << name;
            }
            if (kind.name == std::string("FIFO with a reader")) {
                EXPECT_TRUE(Finished(helper));  // the writer closed the FIFO, so the reader saw its end
                EXPECT_FALSE(ReadFile("got").empty());
            }
            auto after = Snapshot();
            for (const std::string& name : changes)
                after.erase(name);
            auto unchanged = before;
            for (const std::string& name : changes)
                unchanged.erase(name);
            EXPECT_EQ(after, unchanged);
            EXPECT_EQ(outcome.eeprom, Eeprom());
            std::filesystem::remove_all(folder / "dir");
            for (const char* name : {"fifo", "got", "null", "full", "zero", "link.bin", "target.bin"})
                std::filesystem::remove(folder / name);
            std::filesystem::remove(Path("o\xff\xfe.bin"));
        }
}

}  // namespace

namespace {

// --- stdout -------------------------------------------------------------------------------

// A full disk on stdout is a failure for every command that prints, and the
// text says what had been done already.
TEST_F(CliSpecialPaths, AFailingStdoutFailsTheCommand)
{
    const std::string good = Path("good.bin");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* done;  // what the message adds, or ""
        int code = 1;      // diff and verify: a verdict that did not reach stdout is trouble
    };
    const Case cases[] = {
        {"dump", {"dump", good}, ""},
        {"dump --json", {"dump", "--json", good}, ""},
        {"decode to stdout", {"decode", good}, ""},
        {"decode --json", {"decode", "--json", good}, ""},
        {"encode to stdout", {"encode", Path("good.toml"), "-o", "-"}, ""},
        {"encode --json", {"encode", "--json", Path("good.toml"), "-o", Path("e.bin")}, "e.bin was written"},
        {"set --json", {"set", "--json", good, "header.UsbPid=0x1234", "-o", Path("s.bin")}, "s.bin was written"},
        {"diff", {"diff", good, Path("other.bin")}, "", 2},
        {"list", {"list"}, ""},
        {"read to stdout", {"read", "-o", "-"}, ""},
        {"verify", {"verify", good}, "", 2},
        {"write", {"write", "--no-backup", good}, "the EEPROM was written"},
        {"fields", {"fields"}, ""},
        {"describe", {"describe", "header.UsbVid"}, ""},
        {"--help", {"--help"}, ""},
    };
    RomImageBytes other = image;
    other[300] ^= 1;
    WriteImage("other.bin", other, 512);
    stdoutFails = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err.find("pelmora-cli: cannot write to stdout"), 0u) << r.err;
        EXPECT_EQ(r.err.find("cannot write to stdout", 1), r.err.find("cannot write to stdout")) << "said twice";
        EXPECT_NE(r.err.find(c.done), std::string::npos) << r.err;
    }
}

// --- JSON ---------------------------------------------------------------------------------

// Names and strings that are not UTF-8 come out as valid JSON (U+FFFD for
// the bytes) instead of ending the program after the file was written.
TEST_F(CliSpecialPaths, JsonOfBytesThatAreNotUtf8IsValidAndTheCommandSucceeds)
{
    const std::string odd = Path("o\xff.bin");
    WriteImage("i\xfe.bin", image, 512);
    backend.Describe(chip, "Maker \xc3", "Product \xff\xfe", "serial \x80", "1-1:1.0");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* written;  // the file the command writes, or ""
    };
    const Case cases[] = {
        {"set -o", {"set", "--json", Path("good.bin"), "header.UsbPid=0x1234", "-o", odd}, "o\xff.bin"},
        {"encode -o", {"encode", "--json", Path("good.toml"), "-o", odd}, "o\xff.bin"},
        {"read -o", {"read", "--json", "-o", odd}, "o\xff.bin"},
        {"diff", {"diff", "--json", Path("i\xfe.bin"), Path("good.toml")}, ""},
        {"verify", {"verify", "--json", Path("i\xfe.bin")}, ""},
        {"list", {"list", "--json"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(odd);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
        EXPECT_NE(r.out.find("\xef\xbf\xbd"), std::string::npos) << r.out;  // U+FFFD
        if (*c.written != '\0') {
            EXPECT_TRUE(Exists(c.written));
        }
    }
}

}  // namespace
