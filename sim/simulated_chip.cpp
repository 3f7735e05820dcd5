// SPDX-License-Identifier: MIT
#include "sim/simulated_chip.h"

#include <algorithm>
#include <bit>
#include <cerrno>

#include "device/chip_protocol.h"

namespace pelmora {

namespace {

using namespace chip;

constexpr std::uint8_t kStart = kStartCommand;  // reads back as busy

unsigned EepromSize(unsigned requested)
{
    // Clamping first keeps the result in range: 0 gives 256, 1500 gives 1024 and 3000 gives 2048.
    return std::bit_floor(std::clamp(requested, 256u, 2048u));
}

}  // namespace

// The mask vector takes its size from eeprom_, which therefore has to stay declared before it in
// the class.
SimulatedChip::SimulatedChip(unsigned eepromBytes)
    : eeprom_(EepromSize(eepromBytes), 0xFF), readMasks_(eeprom_.size(), 0)
{
}

// Other addresses read as 0 and drop writes. A host can select any 16-bit address, so this test
// also keeps the index inside the 0x200 entries of registers_; a range added here must stay below
// that.
bool SimulatedChip::Implemented(std::uint16_t address)
{
    using namespace chip;
    return (address >= kHalfRegister && address <= kCommandRegister) || address == kControlRegister ||
           address == kBlockRegister || (address >= kEqFirstRegister && address <= kEqLastRegister) ||
           (address >= kThreeDModeRegister && address <= kThreeDRightRegister);
}

std::uint8_t SimulatedChip::Register(std::uint16_t address) const
{
    return Implemented(address) ? registers_[address] : 0;
}

// Just stores the value: setting the command register this way starts no command, which is left to
// WriteSelected.
void SimulatedChip::SetRegister(std::uint16_t address, std::uint8_t value)
{
    if (Implemented(address))
        registers_[address] = value;
}

// Also applies to a command already running, which completes at once for n = 0. The count holds
// for status reads before the next command too.
void SimulatedChip::SetBusyReads(int n)
{
    busyReads_ = n;
    busyLeft_ = n;
    if (busyLeft_ == 0 && command_.pending)
        CompleteCommand();
}

// Turned into an absolute report number: after 10 reports, k = 2 stores 12, so the third report
// from now is the first to fail.
void SimulatedChip::FailFromReport(long k) { failFrom_ = k < 0 ? -1 : reportCount_ + k; }
void SimulatedChip::StayBusyFromStatusRead(long k) { stayBusyFrom_ = k < 0 ? -1 : statusReads_ + k; }

// There is one slot, so a new action replaces one still waiting.
void SimulatedChip::AtReport(long k, std::function<void()> action)
{
    actionAt_ = k < 0 ? -1 : reportCount_ + k;
    action_ = std::move(action);
}

// The report's number; a pending action for it runs first, once.
long SimulatedChip::NextReport()
{
    // The slot is emptied before the action runs, so the action may set another. The count has not
    // advanced yet: inside the action, AtReport(1) means the next report and FailFromReport(0)
    // fails the one arriving.
    if (actionAt_ >= 0 && reportCount_ == actionAt_) {
        actionAt_ = -1;
        std::function<void()> action = std::move(action_);
        action();
    }
    return reportCount_++;
}

// The address wraps like the EEPROM's own: with 256 bytes, 0x140 marks cell 0x40.
void SimulatedChip::CorruptOnRead(unsigned address, std::uint8_t mask)
{
    if (!readMasks_.empty())
        readMasks_[address % readMasks_.size()] = mask;
}

void SimulatedChip::Record(ReportLogEntry::Kind kind, std::span<const std::uint8_t> bytes, bool failed)
{
    if (keepLog_)
        log_.push_back({kind, {bytes.begin(), bytes.end()}, failed});
}

// Returns false so that a handler can pass it straight on. The error code stays until another
// refusal replaces it.
bool SimulatedChip::Refuse(ReportLogEntry::Kind kind, std::span<const std::uint8_t> bytes, std::uint32_t error)
{
    Record(kind, bytes, true);
    lastErrorCode_ = error;
    return false;
}

bool SimulatedChip::HandleOutputReport(std::span<const std::uint8_t> report)
{
    // Numbered before any check, so refused reports count as well.
    const long index = NextReport();
    // Tested before the form, so an unplugged chip answers ENODEV even to a malformed report.
    if (failFrom_ >= 0 && index >= failFrom_)
        return Refuse(ReportLogEntry::Output, report, ENODEV);
    if (report.size() < kMinOutputReport || report[0] != 0)
        return Refuse(ReportLogEntry::Output, report, EINVAL);
    // A select report carries the address low byte first: 0x0B, 0x00 selects 0x00B. A write report
    // has its value in byte 2 and goes to the register selected earlier.
    Record(ReportLogEntry::Output, report, false);
    // Reports of any other form are taken and ignored.
    if (report[1] == kReportTag && report[4] == kSelectForm)
        selected_ = static_cast<std::uint16_t>(report[2] | report[3] << 8);
    else if (report[1] == kReportTag && report[4] == kWriteForm && report[3] == kWriteMark)
        WriteSelected(report[2]);
    return true;
}

bool SimulatedChip::HandleInputReport(std::span<std::uint8_t> report)
{
    const long index = NextReport();
    if (failFrom_ >= 0 && index >= failFrom_)
        return Refuse(ReportLogEntry::Input, report, ENODEV);
    // A refused report is logged as it came in and its buffer is left unchanged.
    if (report.size() < kMinInputReport || report[0] != 0)
        return Refuse(ReportLogEntry::Input, report, EINVAL);
    std::fill(report.begin() + 1, report.end(), 0);
    // The selection is kept, so repeated input reports poll one register. On the command register
    // each read counts as a status read.
    report[kValueByte] = ReadSelected();
    Record(ReportLogEntry::Input, report, false);
    return true;
}

std::uint8_t SimulatedChip::ReadSelected()
{
    return selected_ == kCommandRegister ? ReadStatus() : Register(selected_);
}

void SimulatedChip::WriteSelected(std::uint8_t value)
{
    SetRegister(selected_, value);
    if (selected_ == kCommandRegister && (value & kStart))
        StartCommand(value);
}

std::uint8_t SimulatedChip::ReadStatus()
{
    const long index = statusReads_++;
    const bool stuck = stayBusyFrom_ >= 0 && index >= stayBusyFrom_;
    // Decided before the countdown: with two busy reads, the second completes the command yet
    // still reports busy, and the third reads idle with the data ready.
    const bool busy = stuck || busyLeft_ != 0;
    if (busyLeft_ > 0 && --busyLeft_ == 0 && command_.pending)
        CompleteCommand();
    // The stored command still has its start bit, which would read as busy for ever if it were not
    // masked out.
    const std::uint8_t status = registers_[kCommandRegister] & ~kStart;
    return busy ? status | kStart : status;
}

// The engine takes the address and, for a write, the data when it starts.
void SimulatedChip::StartCommand(std::uint8_t command)
{
    // A command still pending is completed first, so its write is not lost.
    if (command_.pending)
        CompleteCommand();
    const unsigned block = registers_[kBlockRegister] & kBlockBits;
    const unsigned half = registers_[kHalfRegister] & kHalfBit;
    const unsigned word = command & kWordMask;
    // Data registers are copied here, so changing them while the engine is busy does not alter
    // this write. Block 1, half 1 and word 3 give 256 + 128 + 6 = 390.
    command_ = {true, (command & kWriteDirection) != 0, block * 256 + half * 128 + word * 2,
                registers_[kDataLowRegister], registers_[kDataHighRegister]};
    busyLeft_ = busyReads_;
    if (busyLeft_ == 0)
        CompleteCommand();
}

// Addresses wrap at the EEPROM's size, as a 24Cxx ignores the address bits
// it does not have.
void SimulatedChip::CompleteCommand()
{
    command_.pending = false;
    // Eeprom() hands out the vector itself, so a caller may have emptied it; the modulo below
    // would then divide by zero.
    if (eeprom_.empty())
        return;
    // With 256 bytes, address 390 becomes 134 and its partner 135.
    const unsigned low = command_.address % eeprom_.size();
    const unsigned high = (command_.address + 1) % eeprom_.size();
    if (command_.write) {
        eeprom_[low] = command_.low;
        eeprom_[high] = command_.high;
    } else {
        // The data registers change on completion, so until then a host reads their old contents.
        registers_[kDataLowRegister] = EepromByte(low);
        registers_[kDataHighRegister] = EepromByte(high);
    }
}

std::uint8_t SimulatedChip::EepromByte(unsigned address) const
{
    // Cells a caller added by enlarging the vector have no mask and read back unchanged.
    const std::uint8_t mask = address < readMasks_.size() ? readMasks_[address] : 0;
    return eeprom_[address] ^ mask;
}

}  // namespace pelmora
