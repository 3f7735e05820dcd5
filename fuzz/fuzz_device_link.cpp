// SPDX-License-Identifier: MIT
// The device link against a chip that misbehaves in every way the input can
// choose: odd report lengths, a busy engine, a link that breaks at any
// report, raw reports of any shape. Transfers must return a code of their
// table, close their handle and keep the buffer's bytes past the size alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "device/chip_link.h"
#include "sim/simulated_hid_backend.h"
#include "support/stand_ins.h"

namespace {

using namespace pelmora;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Raw reports straight into the chip, as the virtual chip tool passes them on.
void FeedReports(SimulatedChip& chip, FuzzedDataProvider& input)
{
    while (input.remaining_bytes() > 0) {
        auto report = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 70));
        if (input.ConsumeBool())
            chip.HandleOutputReport(report);
        else
            chip.HandleInputReport(report);
    }
}

void Transfer(SimulatedChip& chip, FuzzedDataProvider& input)
{
    SimulatedHidBackend backend;
    SimulatedHidBackend::Lengths lengths{input.ConsumeIntegralInRange<std::size_t>(0, 70),
                                         input.ConsumeIntegralInRange<std::size_t>(0, 70)};
    backend.Attach(chip, 1, 2, lengths);
    test::QuietServices services;
    test::NoStatus status;
    test::NoSleep sleeper;
    ChipLink link(backend, services, status, sleeper);

    chip.SetBusyReads(input.ConsumeIntegralInRange(-1, 12));
    chip.FailFromReport(input.ConsumeIntegralInRange<long>(-1, 20000));
    chip.StayBusyFromStatusRead(input.ConsumeIntegralInRange<long>(-1, 2000));
    const unsigned size = input.ConsumeIntegralInRange(0u, 5000u);
    RomImageBytes buffer;
    buffer.fill(0x5A);
    buffer[0] = input.ConsumeIntegral<std::uint8_t>();
    buffer[1] = input.ConsumeIntegral<std::uint8_t>();
    const RomImageBytes before = buffer;

    const bool write = input.ConsumeBool();
    const int code = write ? link.WriteEeprom(1, 2, std::span(buffer).first(std::min<std::size_t>(size, buffer.size()))) : link.ReadEeprom(1, 2, buffer, size);
    Check(code >= 0 && code <= (write ? 12 : 14));
    Check(backend.OpenHandles() == 0);
    if (write)
        Check(std::equal(buffer.begin() + 2, buffer.end(), before.begin() + 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    FuzzedDataProvider input(data, length);
    SimulatedChip chip(input.ConsumeIntegralInRange(0u, 4096u));
    if (input.ConsumeBool())
        FeedReports(chip, input);
    else
        Transfer(chip, input);
    return 0;
}
