// SPDX-License-Identifier: MIT
// Arbitrary bytes as a HID report descriptor: the parser must never read
// past the end, never loop, and give lengths the kernel could have.
#include <cstdlib>

#include "device/report_descriptor.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    const std::span<const std::uint8_t> bytes(data, length);
    const auto lengths = pelmora::ParseReportDescriptor(bytes);
    if (!lengths)
        return 0;
    // The longest report plus its ID byte.
    Check(lengths->output <= 16384 && lengths->input <= 16384);
    Check(pelmora::ParseReportDescriptor(bytes) == lengths);
    return 0;
}
