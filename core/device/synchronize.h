// SPDX-License-Identifier: MIT
// The "Synchronize" modes of the EQ Gain and 3D Option pages: a device
// handle held while the page's box is ticked, a mode bit that switches the
// chip to the page's values, and the register writes that mirror the page's
// record as it changes.
//
// Every mirror pass writes what the page shows, whatever was sent before:
// the chip is the truth, and another program or a reset may have changed
// its registers behind the page.
//
// A failing device must not flood the user: once a register access failed,
// the session stays quiet (no access, no box) until the next user action
// begins (a click, a press on a bar, a key), so one drag or a storm of
// repaints shows one set of boxes. What a failed or skipped pass left out is
// remembered by the unit (a band, the switches, a channel) and sent again
// after the writes of the next pass that reaches the chip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/user_services.h"
#include "device/chip_link.h"
#include "device/hid_device.h"
#include "image/records.h"

namespace pelmora {

class SyncSession {
public:
    // Boxes are owned by `owner` (the page); `status` gets the status texts
    // that some failures also show.
    SyncSession(ChipLink& link, UserServices& services, StatusSink& status, Owner owner, std::uint16_t modeRegister,
                std::uint8_t modeBit);
    virtual ~SyncSession() = default;  // the handle closes with the session
    SyncSession(const SyncSession&) = delete;
    SyncSession& operator=(const SyncSession&) = delete;

    bool IsOpen() const { return device_ != nullptr; }

    // Opens the device and sets the mode bit. On failure a box that names the
    // step and says the mode is off, and no handle; false.
    bool Start(std::uint16_t pid, std::uint16_t vid);
    // Clears the mode bit and closes the handle; true also when none is open.
    // On failure its box, the handle stays open; false. When the chip has
    // gone (its I/O failed and no interface with its IDs is there any more),
    // the handle closes, one box says so, and the mode counts as off: true.
    bool Stop();
    // Closes the handle without touching the chip (the page goes away).
    void Close() { device_.reset(); }

    // A user action begins: a failure of an earlier one no longer keeps the
    // session quiet.
    void BeginAction() { quiet_ = false; }
    // A failure of this action keeps the session from the chip.
    bool Quiet() const { return quiet_; }

    // The scope of one user action; nested scopes belong to the outer one.
    class Action {
    public:
        explicit Action(SyncSession& session);
        ~Action() { --session_.actionDepth_; }
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;

    private:
        SyncSession& session_;
    };

protected:
    // 0, or 1 after the boxes ("Set register 0x%03x fail!" /
    // "Get register 0x%03x fail!", also as the status text when asked);
    // 1 without any access while the session is quiet.
    int Write(std::uint16_t address, std::uint8_t value, bool alsoStatus = false);
    int Read(std::uint16_t address, std::uint8_t& value, bool alsoStatus = false);
    // Read, replace the bits of `mask` with `bits`, write back.
    int Update(std::uint16_t address, std::uint8_t mask, std::uint8_t bits, bool alsoStatus = false);

    // The units (bit masks of the subclass) the chip did not get. Missed
    // returns 1, for a failed pass.
    int Missed(unsigned units)
    {
        missed_ |= units;
        return 1;
    }
    void Got(unsigned units) { missed_ &= ~units; }
    unsigned MissedUnits() const { return missed_; }

private:
    void Report(const std::string& text, bool alsoStatus);
    // The chip the session was started on is no longer attached.
    bool DeviceGone();

    ChipLink& link_;
    UserServices& services_;
    StatusSink& status_;
    Owner owner_;
    std::uint16_t modeRegister_;
    std::uint8_t modeBit_;
    std::unique_ptr<HidDevice> device_;
    std::uint16_t pid_ = 0, vid_ = 0;
    int actionDepth_ = 0;
    bool quiet_ = false;
    unsigned missed_ = 0;
};

// The box of a stop that found the chip unplugged.
inline constexpr const char* kSyncChipGone = "The chip was disconnected; Synchronize is off.";

// EQ: 0x100 bit 2, the five band gains in 0x120-0x129 and the four switches
// in the high nibble of 0x129.
class EqSync : public SyncSession {
public:
    EqSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner);

    static constexpr int kBands = 5;

    // 0x120 .. 0x129 in order, 0x129 written whole (switches and the top
    // bits of the last band); stops at the first failure. 0 or 1.
    int WriteEqRegisters(const EqBank& bank);
    // Band k of `bank`: for k 0..3 its low byte to 0x120 + 2k, then bits 8-11
    // to 0x121 + 2k; for the last band its low byte to 0x128, then 0x129 read
    // (its failure also to the status line), its switch bits kept as read,
    // bits 8-11 put into bits 0-3 and written back. 0 or 1.
    int WriteBand(const EqBank& bank, int k);
    // One switch bit of 0x129 (kEqBypassBit ...) from `bank`: read, set or
    // clear, write back; failures also to the status line. 0 or 1.
    int WriteSwitch(const EqBank& bank, std::uint8_t bit);

private:
    static constexpr unsigned kSwitchesUnit = 1u << kBands;
    static constexpr unsigned kAllUnits = (1u << (kBands + 1)) - 1;

    int SendBand(const EqBank& bank, int k);
    // The units an earlier pass left out, from `bank`.
    int CatchUp(const EqBank& bank);
};

// 3D: 0x18A bit 6 (mode) and bit 0 (FBM), 0x18B left and 0x18C right
// channel coefficients.
class ThreeDSync : public SyncSession {
public:
    enum class Channel { Left, Right };

    ThreeDSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner);

    // 0x18A bit 0 from Fbm (read, modify, write), then 0x18B, then 0x18C;
    // stops at the first failure. 0 or 1.
    int WriteThreeDRegisters(const ThreeDSetting& setting);
    // After a bar of `moved` moved: its channel's register, then, when the
    // coefficient is coupled, the other channel's; stops at the first
    // failure. 0 or 1.
    int WriteChannels(Channel moved, bool coupled, const ThreeDSetting& setting);

private:
    static constexpr unsigned kLeftUnit = 1, kRightUnit = 2, kFbmUnit = 4, kAllUnits = 7;

    int SendChannel(Channel channel, const ThreeDSetting& setting);
    int SendFbm(const ThreeDSetting& setting);
    int CatchUp(const ThreeDSetting& setting);
};

}  // namespace pelmora
