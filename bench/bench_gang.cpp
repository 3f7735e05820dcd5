// SPDX-License-Identifier: MIT
// The gang engine's speed: N simulated chips (8 by default) with the
// protocol's real pauses, written and verified in parallel, against one chip
// alone; the goal is a wall time within 1.15 of the single chip. Each burn
// reserves and records in an SQLite production record in a scratch folder,
// as a station does. Then reworked boards (this image under another
// serial) burned whole and differentially, side by side. Prints the
// figures; never fails on speed.
//
//   bench_gang [--chips N] [--size BYTES]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/defaults.h"
#include "production/gang_burner.h"
#include "production/sqlite_record.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"

namespace {

using namespace pelmora;
using namespace pelmora::production;
using Clock = std::chrono::steady_clock;

// The result of one timed run. ok counts the chips that were both burned and recorded; the times
// are in seconds.
struct Run {
    double wallSeconds = 0;
    double slowestChip = 0;
    int ok = 0;
};

// The image every chip is burned with.
RomImageBytes BenchImage()
{
    RomImageBytes image{};
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    return image;
}

// `reworked`: each chip holds the image under a serial of another line
// already.
Run Burn(int chips, unsigned size, const std::string& recordPath, Serial firstSerial, bool reworked = false,
         bool differential = false)
{
    SimulatedHidBackend backend;
    std::vector<std::unique_ptr<SimulatedChip>> simulated;
    for (int i = 0; i < chips; ++i) {
        simulated.push_back(std::make_unique<SimulatedChip>(size));
        simulated.back()->KeepLog(false);
        if (reworked) {
            RomImageBytes held = BenchImage();
            WriteSerial(held, 0x0c7600FF0000 + static_cast<Serial>(i));
            std::copy(held.begin(), held.begin() + size, simulated.back()->Eeprom().begin());
        }
        backend.Attach(*simulated.back(), 0x161B, 0x0C76);
    }
    auto record = OpenSqliteRecord(recordPath);
    if (!record) {
        std::fprintf(stderr, "%s\n", record.error().c_str());
        std::exit(1);
    }
    GangObserver quiet;
    GangSession session(backend, **record, RealSleeper(), quiet);
    GangJob job;
    job.image = BenchImage();
    job.romSize = size;
    job.differential = differential;
    job.serials = SeriesSpec{firstSerial, 1};
    if (const Status prepared = session.Prepare(job); !prepared) {
        std::fprintf(stderr, "%s\n", prepared.error().c_str());
        std::exit(1);
    }
    const std::vector<ChipTarget> targets = SelectTargets(backend, 0x0C76, 0x161B);
    const auto start = Clock::now();
    const std::vector<ChipReport> reports = BurnAll(session, targets);
    Run run;
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const ChipReport& report : reports) {
        run.ok += report.ok && report.recorded ? 1 : 0;
        run.slowestChip = std::max(run.slowestChip, report.seconds);
        if (!report.ok)
            std::fprintf(stderr, "%s: %s %s\n", report.target.path.c_str(), report.failedStep.c_str(),
                         report.message.c_str());
    }
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    int chips = 8;
    unsigned size = 2048;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--chips") == 0)
            chips = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = static_cast<unsigned>(std::atoi(argv[i + 1]));
    }
    char scratch[] = "/tmp/bench-gang-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string recordPath = std::string(scratch) + "/production.db";

    const Run one = Burn(1, size, recordPath, 0x1);
    const Run gang = Burn(chips, size, recordPath, 0x1000);
    const Run reworkedWhole = Burn(chips, size, recordPath, 0x2000, true, false);
    const Run reworkedDifferential = Burn(chips, size, recordPath, 0x3000, true, true);
    std::filesystem::remove_all(scratch);

    std::printf("gang burn of a %u-byte EEPROM, write + read-back + compare, real pauses, SQLite record\n", size);
    std::printf("1 chip : wall %6.3f s  (%d of 1 ok)\n", one.wallSeconds, one.ok);
    std::printf("%d chips: wall %6.3f s  (%d of %d ok, slowest chip %.3f s)\n", chips, gang.wallSeconds, gang.ok, chips,
                gang.slowestChip);
    std::printf("ratio %d chips / 1 chip: %.3f  (goal <= 1.15)\n", chips, gang.wallSeconds / one.wallSeconds);
    std::printf("%d reworked boards, whole write       : wall %6.3f s  (%d of %d ok)\n", chips,
                reworkedWhole.wallSeconds, reworkedWhole.ok, chips);
    std::printf("%d reworked boards, differential write: wall %6.3f s  (%d of %d ok)\n", chips,
                reworkedDifferential.wallSeconds, reworkedDifferential.ok, chips);
    std::printf("ratio differential / whole: %.3f\n", reworkedDifferential.wallSeconds / reworkedWhole.wallSeconds);
    return one.ok == 1 && gang.ok == chips && reworkedWhole.ok == chips && reworkedDifferential.ok == chips ? 0 : 1;
}
