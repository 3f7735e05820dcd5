// A model of the chip for tests, demos and the virtual chip tool: its
// registers, the I2C engine with its busy bit and a 24Cxx EEPROM behind it.
// It answers register-select, register-write and input reports exactly as
// the chip does, can be told to stay busy or to fail a report, and logs
// every report it received and sent.
#pragma once

#include <cstdint>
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
    explicit SimulatedChip(unsigned eepromBytes = 2048);

    // An output report from the host (report[0] is the report ID 0).
    // Returns false when the chip fails it (see FailReport).
    bool HandleOutputReport(std::span<const std::uint8_t> report);
    // Fills an input report for the host (report[0] is the report ID).
    bool HandleInputReport(std::span<std::uint8_t> report);

    std::vector<std::uint8_t>& Eeprom() { return eeprom_; }
    std::uint8_t Register(std::uint16_t address) const;
    void SetRegister(std::uint16_t address, std::uint8_t value);

    // The engine reads as busy for the next n status reads of register 0x00B
    // after each command (n < 0: busy for ever).
    void SetBusyReads(int n);
    // Report number k (0-based, output and input counted together) and every
    // later one fail, as with an unplugged device; -1 for never.
    void FailFromReport(long k);

    const std::vector<ReportLogEntry>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    std::vector<std::uint8_t> eeprom_;
    std::vector<ReportLogEntry> log_;
    // registers, selection, busy counter, failure point: the implementation's
};

}  // namespace pelmora
