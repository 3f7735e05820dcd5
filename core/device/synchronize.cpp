// SPDX-License-Identifier: MIT
#include "device/synchronize.h"

#include "device/chip_protocol.h"
#include "image/track_scales.h"

namespace pelmora {

namespace {

// Sends EQ and 3D settings to an open chip register by register. Start opens the chip and sets a
// mode bit, the Write methods of EqSync and ThreeDSync then send changes, and Stop clears the bit
// and closes the handle. A failed access shows a box and sets quiet_, which makes further Read and
// Write calls fail without another box. What didn't reach the chip is noted as missed units, one
// bit for each band, channel or switch group, and CatchUp sends these after a later write
// succeeds.
constexpr const char* kModeOff = " Synchronize mode disable!";

constexpr std::uint16_t kSwitchRegister = chip::kEqLastRegister;  // 0x129
constexpr std::uint8_t kFbmBit = 0x01;                             // of 0x18A

}  // namespace

// --- the session -----------------------------------------------------------------

SyncSession::SyncSession(ChipLink& link, UserServices& services, StatusSink& status, Owner owner,
                         std::uint16_t modeRegister, std::uint8_t modeBit)
    : link_(link), services_(services), status_(status), owner_(owner), modeRegister_(modeRegister), modeBit_(modeBit)
{
}

// Actions may nest: BeginAction runs when the depth leaves 0, so an inner action doesn't begin a
// new one.
SyncSession::Action::Action(SyncSession& session) : session_(session)
{
    if (session_.actionDepth_++ == 0)
        session_.BeginAction();
}

void SyncSession::Report(const std::string& text, bool alsoStatus)
{
    // Set before the box opens, so register accesses made while it is showing are refused already
    // and can't raise a second box.
    quiet_ = true;
    services_.MessageBox(owner_, text);
    if (alsoStatus)
        status_.SetStatusText(text);
}

bool SyncSession::Start(std::uint16_t pid, std::uint16_t vid)
{
    missed_ = 0;  // a new session sends the whole record
    pid_ = pid;
    vid_ = vid;
    std::string whyNot;
    device_ = link_.OpenDevice(pid, vid, &whyNot);
    if (!device_) {
        std::string text = std::string("Open device fail!") + kModeOff;
        // A chip that is there but refuses to open: say why, as the EEPROM
        // transfer does.
        if (!whyNot.empty())
            text += "\n" + OpenFailureAdvice(whyNot);
        Report(text, false);
        return false;
    }
    std::uint8_t mode = 0;
    if (link_.ReadRegister(*device_, modeRegister_, mode) != 0) {
        Report(Format("Get register 0x%03x fail!%s", modeRegister_, kModeOff), false);
        device_.reset();
        return false;
    }
    // Read first and then OR the bit in, so the register's other bits keep the chip's values. On
    // either failure the handle is dropped, and with no device Read and Write return 1.
    if (link_.WriteRegister(*device_, modeRegister_, static_cast<std::uint8_t>(mode | modeBit_)) != 0) {
        Report(Format("Set register 0x%03x fail!%s", modeRegister_, kModeOff), false);
        device_.reset();
        return false;
    }
    return true;
}

// Returns false just when the chip is still there but refused the access; in that case the session
// stays open. Stopping without an open device counts as success.
bool SyncSession::Stop()
{
    if (!device_)
        return true;
    // The accesses go straight to the link: which box follows a failure
    // depends on whether the chip is still there.
    std::uint8_t mode = 0;
    const char* failed = nullptr;
    if (link_.ReadRegister(*device_, modeRegister_, mode) != 0)
        failed = "Get register 0x%03x fail!";
    else if (link_.WriteRegister(*device_, modeRegister_, static_cast<std::uint8_t>(mode & ~modeBit_)) != 0)
        failed = "Set register 0x%03x fail!";
    if (failed != nullptr && !DeviceGone()) {
        Report(Format(failed, modeRegister_), false);
        return false;  // the handle stays open: the user can try again
    }
    // Stopped, or the chip was unplugged: its mode bit went with it, and a
    // handle on a vanished node could only fail again.
    device_.reset();
    // The box comes after the reset, so the session is already closed while it is showing.
    if (failed != nullptr)
        Report(kSyncChipGone, false);
    return true;
}

// Probes by opening the chip a second time by its IDs. It is gone if nothing opens and no cause is
// given; the probe's handle closes on return.
bool SyncSession::DeviceGone()
{
    std::string whyNot;
    const std::unique_ptr<HidDevice> probe = link_.OpenDevice(pid_, vid_, &whyNot);
    // An interface that is there but will not open is not gone.
    return probe == nullptr && whyNot.empty();
}

// Returns 0 when the chip took the value. A 1 may also mean that nothing was tried, as there is no
// device or quiet_ is set, so callers note the unit as missed either way.
int SyncSession::Write(std::uint16_t address, std::uint8_t value, bool alsoStatus)
{
    if (!device_ || quiet_)
        return 1;
    if (link_.WriteRegister(*device_, address, value) == 0)
        return 0;
    Report(Format("Set register 0x%03x fail!", address), alsoStatus);
    return 1;
}

int SyncSession::Read(std::uint16_t address, std::uint8_t& value, bool alsoStatus)
{
    if (!device_ || quiet_)
        return 1;
    if (link_.ReadRegister(*device_, address, value) == 0)
        return 0;
    Report(Format("Get register 0x%03x fail!", address), alsoStatus);
    return 1;
}

int SyncSession::Update(std::uint16_t address, std::uint8_t mask, std::uint8_t bits, bool alsoStatus)
{
    std::uint8_t value = 0;
    if (Read(address, value, alsoStatus) != 0)
        return 1;
    // Bits outside the mask keep what the chip had: with 0x35 read, mask 0x01 and bits 0x00, 0x34
    // is written. Bits given outside the mask have no effect.
    return Write(address, static_cast<std::uint8_t>((value & ~mask) | (bits & mask)), alsoStatus);
}

// --- EQ ----------------------------------------------------------------------------

EqSync::EqSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner)
    : SyncSession(link, services, status, owner, chip::kControlRegister, chip::kEqModeBit)
{
}

namespace {

// Two registers hold one band: even i is the low byte, odd i the high nibble, so i = 3 is the high
// part of Gain[1]. The last register also carries the switch bits.
std::uint8_t EqRegisterValue(const EqBank& bank, std::size_t i)
{
    const std::uint16_t gain = bank.Gain[i / 2];
    if (i % 2 == 0)
        return GainLowByte(gain);
    const std::uint8_t high = GainHighNibble(gain);
    return i + 1 < EqSync::kBands * 2 ? high : static_cast<std::uint8_t>(EqSwitchBits(bank) | high);
}

}  // namespace

// Stops at the first failure and marks everything as missed, even the registers already written,
// so that the next change sends the whole bank again.
int EqSync::WriteEqRegisters(const EqBank& bank)
{
    for (std::size_t i = 0; i < 2 * kBands; ++i)
        if (Write(static_cast<std::uint16_t>(chip::kEqFirstRegister + i), EqRegisterValue(bank, i)) != 0)
            return Missed(kAllUnits);
    Got(kAllUnits);
    return 0;
}

int EqSync::WriteBand(const EqBank& bank, int k)
{
    // The moved band goes first. If it fails, the older misses are left for another time, since
    // the chip isn't answering.
    if (SendBand(bank, k) != 0)
        return 1;
    return CatchUp(bank);
}

int EqSync::WriteSwitch(const EqBank& bank, std::uint8_t bit)
{
    // The mask is the one switch that changed; the other switches and the gain nibble in this
    // register stay as the chip has them. A failure marks the whole switch group, because it has a
    // single unit bit.
    if (Update(kSwitchRegister, bit, EqSwitchBits(bank), true) != 0)
        return Missed(kSwitchesUnit);
    return CatchUp(bank);
}

int EqSync::SendBand(const EqBank& bank, int k)
{
    const auto i = static_cast<std::size_t>(2 * k);
    const auto low = static_cast<std::uint16_t>(chip::kEqFirstRegister + i);
    // Band 2, for example, has unit bit 4 and the registers at offsets 4 and 5 from the first.
    const unsigned unit = 1u << k;
    const std::uint16_t gain = bank.Gain[static_cast<std::size_t>(k)];
    if (Write(low, GainLowByte(gain)) != 0)
        return Missed(unit);
    const auto high = static_cast<std::uint16_t>(low + 1);
    if (high != kSwitchRegister) {
        // The band counts as sent once both halves are written; if this half fails, both are sent
        // again.
        if (Write(high, GainHighNibble(gain)) != 0)
            return Missed(unit);
    } else {
        // The last band shares 0x129 with the switches, which stay as the
        // chip has them; only a failed read goes to the status line too.
        std::uint8_t read = 0;
        if (Read(high, read, true) != 0 ||
            Write(high, static_cast<std::uint8_t>((read & kEqSwitchBits) | GainHighNibble(gain))) != 0)
            return Missed(unit);
    }
    Got(unit);
    return 0;
}

// Sends from the bank as it is now, not the values that failed earlier. It stops at the first
// failure, and units not yet reached keep their missed bits.
int EqSync::CatchUp(const EqBank& bank)
{
    for (int k = 0; k < kBands; ++k)
        if ((MissedUnits() & 1u << k) != 0 && SendBand(bank, k) != 0)
            return 1;
    if ((MissedUnits() & kSwitchesUnit) != 0) {
        // The mask covers all the switches but not the gain nibble, so a last band sent just
        // before keeps its value.
        if (Update(kSwitchRegister, kEqSwitchBits, EqSwitchBits(bank), true) != 0)
            return 1;
        Got(kSwitchesUnit);
    }
    return 0;
}

// --- 3D ------------------------------------------------------------------------------

ThreeDSync::ThreeDSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner)
    : SyncSession(link, services, status, owner, chip::kThreeDModeRegister, chip::kThreeDModeBit)
{
}

int ThreeDSync::WriteThreeDRegisters(const ThreeDSetting& setting)
{
    // The || chain stops at the first failure. The parts before it have been noted as sent, so all
    // units are marked as missed again to have the whole setting repeated.
    if (SendFbm(setting) != 0 || SendChannel(Channel::Left, setting) != 0 ||
        SendChannel(Channel::Right, setting) != 0)
        return Missed(kAllUnits);
    return 0;
}

int ThreeDSync::WriteChannels(Channel moved, bool coupled, const ThreeDSetting& setting)
{
    const Channel other = moved == Channel::Left ? Channel::Right : Channel::Left;
    // If the moved channel fails while coupled, the other one was not tried, yet its value changed
    // too, so it must be marked here. SendChannel marks the moved one itself.
    if (SendChannel(moved, setting) != 0)
        return coupled ? Missed(other == Channel::Left ? kLeftUnit : kRightUnit) : 1;
    if (coupled && SendChannel(other, setting) != 0)
        return 1;
    return CatchUp(setting);
}

int ThreeDSync::SendChannel(Channel channel, const ThreeDSetting& setting)
{
    const bool left = channel == Channel::Left;
    const unsigned unit = left ? kLeftUnit : kRightUnit;
    const std::uint8_t value = left ? CoefficientByte(setting.LeftAlpha, setting.LeftBeta)
                                    : CoefficientByte(setting.RightAlpha, setting.RightBeta);
    if (Write(left ? chip::kThreeDLeftRegister : chip::kThreeDRightRegister, value) != 0)
        return Missed(unit);
    Got(unit);
    return 0;
}

int ThreeDSync::SendFbm(const ThreeDSetting& setting)
{
    // This register also holds the session's mode bit, so bit 0 alone is changed; a plain write of
    // the flag would overwrite the rest.
    if (Update(chip::kThreeDModeRegister, kFbmBit, setting.Fbm ? kFbmBit : 0) != 0)
        return Missed(kFbmUnit);
    Got(kFbmUnit);
    return 0;
}

// Follows the order of the full write: the Fbm bit, then left, then right. Each part clears or
// keeps its own missed bit, so a failure midway leaves just the remaining ones to send.
int ThreeDSync::CatchUp(const ThreeDSetting& setting)
{
    if ((MissedUnits() & kFbmUnit) != 0 && SendFbm(setting) != 0)
        return 1;
    for (Channel c : {Channel::Left, Channel::Right})
        if ((MissedUnits() & (c == Channel::Left ? kLeftUnit : kRightUnit)) != 0 && SendChannel(c, setting) != 0)
            return 1;
    return 0;
}

}  // namespace pelmora
