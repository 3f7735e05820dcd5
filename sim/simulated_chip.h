// SPDX-License-Identifier: MIT
// A model of the chip for tests, demos and the virtual chip tool: its
// registers, the I2C engine with its busy bit and a 24Cxx EEPROM behind it.
// It answers register-select, register-write and input reports exactly as
// the chip does, can be told to stay busy or to fail a report, and logs
// every report it received and sent. Not thread-safe: one caller at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pelmora {

struct ReportLogEntry {
    enum Kind { Output, Input } kind;
    std::vector<std::uint8_t> bytes;  // as sent or returned, report ID first
    bool failed = false;
};

class SimulatedChip {
public:
    // The EEPROM size is brought into 256..2048 and down to a power of two,
    // as the 24C02..24C16 are; it starts erased (0xFF).
    explicit SimulatedChip(unsigned eepromBytes = 2048);

    // An output report from the host (report[0] is the report ID 0).
    // Returns false when the chip fails it (see FailFromReport).
    bool HandleOutputReport(std::span<const std::uint8_t> report);
    // Fills an input report for the host (report[0] is the report ID).
    bool HandleInputReport(std::span<std::uint8_t> report);

    std::vector<std::uint8_t>& Eeprom() { return eeprom_; }
    std::uint8_t Register(std::uint16_t address) const;
    void SetRegister(std::uint16_t address, std::uint8_t value);

    // The engine reads as busy for the next n status reads of register 0x00B
    // after each command (n < 0: busy for ever).
    void SetBusyReads(int n);
    // Report number k (0-based, output and input counted together, from
    // this call on) and every later one fail, as with an unplugged device;
    // -1 for never.
    void FailFromReport(long k);

    // Status read number k (0-based, from this call on) and every later one
    // read as busy; -1 for never. Lets a test hang any one wait.
    void StayBusyFromStatusRead(long k);
    // The EEPROM cell at `address` reads back XOR `mask` (0 heals it), as a
    // worn cell does; the stored byte is unchanged.
    void CorruptOnRead(unsigned address, std::uint8_t mask);
    // Runs `action` when report number k (0-based, output and input counted
    // together, from this call on) arrives, before the chip handles it: the
    // chip changed by someone else between two of the host's steps.
    void AtReport(long k, std::function<void()> action);
    // The errno a host sees for the last failed report: ENODEV once the chip
    // is "unplugged", EINVAL for a report the chip cannot take.
    std::uint32_t LastErrorCode() const { return lastErrorCode_; }
    // The number of reports handled so far, failed ones included.
    long ReportCount() const { return reportCount_; }

    const std::vector<ReportLogEntry>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // A chip served for long (a virtual device, a benchmark) need not log.
    void KeepLog(bool keep) { keepLog_ = keep; }


private:
    struct EngineCommand {
        bool pending = false;
        bool write = false;
        unsigned address = 0;
        std::uint8_t low = 0, high = 0;
    };

    long NextReport();
    bool Refuse(ReportLogEntry::Kind kind, std::span<const std::uint8_t> bytes, std::uint32_t error);
    void Record(ReportLogEntry::Kind kind, std::span<const std::uint8_t> bytes, bool failed);
    std::uint8_t ReadSelected();
    void WriteSelected(std::uint8_t value);
    std::uint8_t ReadStatus();
    void StartCommand(std::uint8_t command);
    void CompleteCommand();
    std::uint8_t EepromByte(unsigned address) const;
    static bool Implemented(std::uint16_t address);

    std::vector<std::uint8_t> eeprom_;
    std::vector<ReportLogEntry> log_;
    std::array<std::uint8_t, 0x200> registers_{};
    std::vector<std::uint8_t> readMasks_;
    std::uint16_t selected_ = 0;
    EngineCommand command_;
    int busyReads_ = 0;
    int busyLeft_ = 0;
    long statusReads_ = 0;
    long stayBusyFrom_ = -1;
    long failFrom_ = -1;
    long actionAt_ = -1;
    std::function<void()> action_;
    long reportCount_ = 0;
    std::uint32_t lastErrorCode_ = 0;
    bool keepLog_ = true;
};

}  // namespace pelmora
