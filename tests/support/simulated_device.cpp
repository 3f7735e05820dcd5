// SPDX-License-Identifier: MIT
#include "support/simulated_device.h"

#include <algorithm>
#include <ostream>

namespace pelmora::test {

// Reads and writes do not name their register, so the decoder carries the last selected address
// along the log. It is 0 until a select succeeds.
std::vector<ChipAccess> DecodeLog(const std::vector<ReportLogEntry>& log)
{
    std::vector<ChipAccess> accesses;
    std::uint16_t selected = 0;
    for (const ReportLogEntry& entry : log) {
        const auto& b = entry.bytes;
        if (entry.kind == ReportLogEntry::Input) {
            // An input report too short to hold a value at byte 2 is still listed, with the value
            // 0.
            accesses.push_back({ChipAccess::Read, selected, b.size() > 2 ? b[2] : std::uint8_t{0}, entry.failed});
            continue;
        }
        if (b.size() < 5)
            continue;
        if (b[4] == 0x10) {
            // The low byte comes first: b[2] = 0x10 and b[3] = 0x01 give 0x110. A failed select is
            // listed but leaves the earlier register selected.
            const auto address = static_cast<std::uint16_t>(b[2] | b[3] << 8);
            accesses.push_back({ChipAccess::Select, address, 0, entry.failed});
            if (!entry.failed)
                selected = address;
        } else if (b[4] == 0x20) {
            accesses.push_back({ChipAccess::Write, selected, b[2], entry.failed});
        }
    }
    return accesses;
}

EngineWork WorkIn(const std::vector<ReportLogEntry>& log)
{
    EngineWork work;
    unsigned block = 0, half = 0;
    for (const ChipAccess& a : DecodeLog(log)) {
        if (a.kind != ChipAccess::Write || a.failed)
            continue;
        // Block and half persist from one command to the next. The top two bits of a write to
        // 0x00B choose the command, and the low six the word within the half: block 1, half 1 and
        // value 0xC5 record a write of word 128 + 64 + 5 = 197.
        if (a.address == 0x110)
            block = a.value & 0x07;
        else if (a.address == 0x008)
            half = a.value & 0x01;
        else if (a.address == 0x00B && (a.value & 0xC0) == 0xC0)
            work.written.push_back(block * 128 + half * 64 + (a.value & 0x3F));
        else if (a.address == 0x00B && (a.value & 0xC0) == 0x80)
            ++work.reads;
    }
    return work;
}

void ExpectSameReports(const std::vector<ReportLogEntry>& log, const std::vector<ReportLogEntry>& expected)
{
    // A failed ASSERT leaves only this function, which is enough to keep the loop from indexing
    // past a shorter log.
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(log[i].kind, expected[i].kind) << i;
        ASSERT_EQ(log[i].bytes, expected[i].bytes) << i;
    }
}

std::ostream& operator<<(std::ostream& out, const ChipAccess& access)
{
    // Indexed by ChipAccess::Kind, so the order must follow the enum's.
    static const char* const kinds[] = {"select", "write", "read"};
    char text[64];
    std::snprintf(text, sizeof text, "%s 0x%03x = 0x%02x%s", kinds[access.kind], access.address, access.value,
                  access.failed ? " (failed)" : "");
    return out << text;
}

// Failed writes are left out here, whereas CountOf counts failed accesses too.
std::vector<std::uint8_t> WritesTo(const std::vector<ChipAccess>& accesses, std::uint16_t address)
{
    std::vector<std::uint8_t> values;
    for (const ChipAccess& a : accesses)
        if (a.kind == ChipAccess::Write && a.address == address && !a.failed)
            values.push_back(a.value);
    return values;
}

int CountOf(const std::vector<ChipAccess>& accesses, ChipAccess::Kind kind)
{
    return static_cast<int>(std::count_if(accesses.begin(), accesses.end(),
                                          [kind](const ChipAccess& a) { return a.kind == kind; }));
}

int RecordingSleeper::Count(int milliseconds) const
{
    return static_cast<int>(std::count(pauses.begin(), pauses.end(), milliseconds));
}

}  // namespace pelmora::test
