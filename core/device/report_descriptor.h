// SPDX-License-Identifier: MIT
// Report lengths from a HID report descriptor, counted the way the host's
// HID stack reports them to applications: the largest report of each kind in
// bytes plus one byte for the report ID, which is counted even when the
// descriptor uses no report IDs. A kind without any report has length 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pelmora {

struct ReportLengths {
    std::size_t output = 0;
    std::size_t input = 0;
    bool usesReportIds = false;

    bool operator==(const ReportLengths&) const = default;
};

// nullopt for a descriptor the kernel would refuse: a truncated item, a Pop
// without Push, a global stack deeper than 4, report ID 0, report size above
// 256 bits, report count above 12288, or a report longer than 16383 bytes.
std::optional<ReportLengths> ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace pelmora
