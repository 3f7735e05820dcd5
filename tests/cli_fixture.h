// SPDX-License-Identifier: MIT
// Runs pelmora-cli in this process, as a user would from a shell, against
// simulated chips: its stdin, stdout and stderr are strings, its files live
// in a fresh folder, its clock stands still.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "image/defaults.h"
#include "image/records.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "support/posix_facts.h"

namespace pelmora::test {

struct CliResult {
    int code = -1;
    std::string out, err;
};

struct NoPauses : Sleeper {
    void Sleep(std::chrono::milliseconds) override {}
};

// A stdout whose every write fails, as on a full disk.
struct FailingBuffer : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

class CliTest : public ::testing::Test {
protected:
    CliTest()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("pelmora-cli-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "run");
        // A session's runtime folder of its own: the chips' locks of one
        // test never meet another's.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            savedRuntime = runtime;
        SetVariable("XDG_RUNTIME_DIR", (folder / "run").string());
    }
    ~CliTest() override
    {
        SetVariable("XDG_RUNTIME_DIR", savedRuntime);
        std::filesystem::remove_all(folder);
    }
    std::optional<std::string> savedRuntime;

    // pelmora-cli ARGS..., with `input` on stdin.
    CliResult Run(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.begin(), "pelmora-cli");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::istringstream in(input);
        std::ostringstream out, err;
        FailingBuffer failing;
        std::ostream failingOut(&failing);
        cli::CliEnvironment env{*backendInUse, pauses, in, stdoutFails ? failingOut : out, err, terminal,
                                Path("pelmora.ini"), Path("backups")};
        env.stdinFd = stdinFd;
        env.settingsFromEnvironment = settingsEnvironment;
        env.configHome = configHome;
        env.clock = [] { return std::chrono::system_clock::from_time_t(1717243200); };  // 2024-06-01 12:00 UTC
        CliResult result;
        result.code = cli::RunCli(static_cast<int>(args.size()), argv.data(), env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    void WriteFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    void WriteImage(const std::string& name, const RomImageBytes& image, unsigned size) const
    {
        WriteFile(name, std::string(image.begin(), image.begin() + size));
    }
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    // The default header, then a recognisable pattern.
    static RomImageBytes SampleImage()
    {
        RomImageBytes image;
        image.fill(0xFF);
        std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
        for (unsigned i = 256; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return image;
    }

    std::filesystem::path folder;
    SimulatedHidBackend backend;
    HidBackend* backendInUse = &backend;  // a test may serve its chips from another backend
    NoPauses pauses;
    bool terminal = false;
    bool stdoutFails = false;  // every write on stdout fails
    int stdinFd = -1;          // stdin as a descriptor instead of `input`
    std::string settingsEnvironment;  // PELMORA_SETTINGS; empty: unset
    std::string configHome;           // the user's config folder; empty: none
};

}  // namespace pelmora::test
