// The "Synchronize" modes of the EQ Gain and 3D Option pages: a device
// handle held while the page's box is ticked, a mode bit that switches the
// chip to the page's values, and the register writes that mirror the page's
// record as it changes.
//
// A failing device must not flood the user: one user action (a bar move, a
// click) shows at most one set of boxes. A session therefore stays quiet for
// the rest of an action once a register access of it failed, and mirrors a
// value only when it differs from what it last sent (or tried to send), so
// repaints that repeat a position never write again.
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
    // On failure its box, the handle stays open; false.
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
    virtual void ForgetSent() {}

private:
    void Report(const std::string& text, bool alsoStatus);

    ChipLink& link_;
    UserServices& services_;
    StatusSink& status_;
    Owner owner_;
    std::uint16_t modeRegister_;
    std::uint8_t modeBit_;
    std::unique_ptr<HidDevice> device_;
    int actionDepth_ = 0;
    bool actionFailed_ = false;
};

// EQ: 0x100 bit 2, the five band gains in 0x120-0x129 and the four switches
// in the high nibble of 0x129.
class EqSync : public SyncSession {
public:
    EqSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner);

    // 0x120 .. 0x129 in order, 0x129 written whole (switches and the top
    // bits of the last band); stops at the first failure. 0 or 1.
    int WriteEqRegisters(const EqBank& bank);
    // Band k's registers, when the gain differs from the one last sent for
    // it: low byte, then high nibble (band 4 reads 0x129 and keeps its
    // switches). 0 also when nothing needed writing.
    int MirrorGain(int band, std::uint16_t gain);
    // Read 0x129, set or clear one switch bit, write it back; failures also
    // go to the status line.
    int WriteSwitch(std::uint8_t bit, bool on);

private:
    void ForgetSent() override { sent_.fill(std::nullopt); }
    int WriteBand(int band, std::uint16_t gain);

    std::array<std::optional<std::uint16_t>, 5> sent_{};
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
    // channel's when the coefficient is coupled; nothing when these
    // registers already got these values. 0 or 1.
    int MirrorChannels(Channel moved, bool coupled, const ThreeDSetting& setting);

private:
    void ForgetSent() override
    {
        left_.reset();
        right_.reset();
    }
    int WriteChannel(Channel channel, std::uint8_t value);

    std::optional<std::uint8_t> left_, right_;
};

}  // namespace pelmora
