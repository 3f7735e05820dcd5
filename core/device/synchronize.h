// SPDX-License-Identifier: MIT
// The "Synchronize" modes of the EQ Gain and 3D Option pages: a device
// handle held while the page's box is ticked, a mode bit that switches the
// chip to the page's values, and the register writes that mirror the page's
// record as it changes.
//
// A session remembers what each register was last sent successfully. A
// mirror pass writes only the registers whose value differs from that (the
// stale ones), so repaints that repeat a position stay off the wire, and a
// value whose write failed is written again by the next pass that changes a
// value: the chip catches up with the page as soon as the user acts again.
//
// A failing device must not flood the user: one user action (a bar move, a
// click) shows at most one set of boxes. A session therefore stays quiet for
// the rest of an action once a register access of it failed, and a pass that
// asks for exactly the values whose writing failed last (a repaint) does not
// try again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

    // One user action: the outermost scope starts a new action, in which the
    // first failure is reported and every later access is skipped.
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
    // 1 without any access once this action has failed.
    int Write(std::uint16_t address, std::uint8_t value, bool alsoStatus = false);
    int Read(std::uint16_t address, std::uint8_t& value, bool alsoStatus = false);
    // Read, replace the bits of `mask` with `bits`, write back.
    int Update(std::uint16_t address, std::uint8_t mask, std::uint8_t bits, bool alsoStatus = false);
    // The values mirrored so far are unknown again (a new session).
    virtual void ForgetSent() { failedFor_.clear(); }

    // The values of a mirror pass whose writing failed: a later pass asking
    // for the same values (a repaint) stays quiet and counts as done
    // (RepeatsFailure), a pass that wrote everything forgets them. Failed
    // returns 1.
    int Failed(std::vector<std::uint8_t> values);
    void Succeeded() { failedFor_.clear(); }
    bool RepeatsFailure(const std::vector<std::uint8_t>& values) const { return values == failedFor_; }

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
    bool actionFailed_ = false;
    std::vector<std::uint8_t> failedFor_;
};

// The box of a stop that found the chip unplugged.
inline constexpr const char* kSyncChipGone = "The chip was disconnected; Synchronize is off.";

// EQ: 0x100 bit 2, the five band gains in 0x120-0x129 and the four switches
// in the high nibble of 0x129.
class EqSync : public SyncSession {
public:
    EqSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner);

    static constexpr int kRegisters = 10;  // 0x120 .. 0x129
    static constexpr int kSwitches = 5;    // for Mirror: the switches changed

    // 0x120 .. 0x129 in order, 0x129 written whole (switches and the top
    // bits of the last band); stops at the first failure. 0 or 1.
    int WriteEqRegisters(const EqBank& bank);
    // The stale registers of `bank`: those of `changed` (a band 0..4, or
    // kSwitches for 0x129) first, then the others in order. A stale byte
    // register is written; 0x129, once sent, is read and only its stale bits
    // are put in (the top bits of the last band, a switch), its reads and
    // switch writes failing also to the status line. 1 after a failure;
    // 0 when all got written, when nothing needed writing, and (without any
    // access or box) when the pass asks for the values that failed last.
    int Mirror(const EqBank& bank, int changed);

private:
    void ForgetSent() override
    {
        SyncSession::ForgetSent();
        sent_.fill(std::nullopt);
    }
    int MirrorSwitchRegister(std::uint8_t value);
    int MirrorRegister(std::size_t i, std::uint8_t value);

    std::array<std::optional<std::uint8_t>, kRegisters> sent_{};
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
    // After a bar of `moved` moved: its channel's register, then the other
    // channel's, each only when stale (the other one is stale after a
    // coupled move, or after an earlier failure). 0 or 1 as Mirror above.
    int MirrorChannels(Channel moved, const ThreeDSetting& setting);

private:
    void ForgetSent() override
    {
        SyncSession::ForgetSent();
        left_.reset();
        right_.reset();
    }
    int WriteChannel(Channel channel, std::uint8_t value);

    std::optional<std::uint8_t> left_, right_;
};

}  // namespace pelmora
