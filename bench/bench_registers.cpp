// SPDX-License-Identifier: MIT
// The register layer's own cost per report, on the simulated chip with no
// pauses: what ChipLink adds on top of the transport.
#include <benchmark/benchmark.h>

#include "device/chip_link.h"
#include "sim/simulated_hid_backend.h"
#include "support/stand_ins.h"

namespace {

using namespace pelmora;

struct Rig {
    Rig()
    {
        chip.KeepLog(false);
        backend.Attach(chip, 1, 2);
        device = backend.Open(1, 2, nullptr);
    }
    test::QuietServices services;
    test::NoStatus status;
    test::NoSleep sleeper;
    SimulatedChip chip;
    SimulatedHidBackend backend;
    std::unique_ptr<HidDevice> device;
    ChipLink link{backend, services, status, sleeper};
};

void SetReports(benchmark::State& state, long reportsPerIteration)
{
    const auto reports = static_cast<double>(state.iterations() * reportsPerIteration);
    state.counters["per_report"] = benchmark::Counter(reports, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One input report per read: the register stays selected.
void ReadSameRegister(benchmark::State& state)
{
    Rig rig;
    std::uint8_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.link.ReadRegister(*rig.device, 0x120, value));
    SetReports(state, 1);
}
BENCHMARK(ReadSameRegister);

// Select and input report per read.
void ReadAlternatingRegisters(benchmark::State& state)
{
    Rig rig;
    std::uint8_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.link.ReadRegister(*rig.device, 0x120, value));
        benchmark::DoNotOptimize(rig.link.ReadRegister(*rig.device, 0x121, value));
    }
    SetReports(state, 4);
}
BENCHMARK(ReadAlternatingRegisters);

// Select and write report per write, as the EEPROM data words go.
void WriteAlternatingRegisters(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.link.WriteRegister(*rig.device, 0x009, 0x12));
        benchmark::DoNotOptimize(rig.link.WriteRegister(*rig.device, 0x00A, 0x34));
    }
    SetReports(state, 4);
}
BENCHMARK(WriteAlternatingRegisters);

// One EEPROM word of a read without its pause: seven reports.
void ReadEepromWord(benchmark::State& state)
{
    Rig rig;
    std::uint8_t low = 0, high = 0;
    for (auto _ : state) {
        rig.link.WriteRegister(*rig.device, 0x00B, 0x80);
        rig.link.WaitI2cIdle(*rig.device);
        rig.link.ReadRegister(*rig.device, 0x009, low);
        rig.link.ReadRegister(*rig.device, 0x00A, high);
    }
    SetReports(state, 7);
}
BENCHMARK(ReadEepromWord);

}  // namespace

BENCHMARK_MAIN();
