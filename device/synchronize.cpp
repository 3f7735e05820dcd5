/*
 * Mirrors EQ and 3D settings into the chip's registers while a session holds the device open.
 * Start must succeed first: without a handle, Write and Read return 1 and show no box. The derived
 * classes turn records into register bytes and send them through Write, Read and Update, which
 * share one failure flag per user action. They also remember the values last sent, so repeated
 * positions cause no traffic.
 */
#include "device/synchronize.h"

#include "device/chip_protocol.h"
#include "image/track_scales.h"

namespace pelmora {

namespace {

constexpr const char* kModeOff = " Synchronize mode disable!";

constexpr std::uint16_t kSwitchRegister = chip::kEqLastRegister;  // 0x129
constexpr std::uint8_t kFbmBit = 0x01;                             // of 0x18A

std::uint16_t LowRegister(int band) { return static_cast<std::uint16_t>(chip::kEqFirstRegister + 2 * band); }

}  // namespace

// --- the session -----------------------------------------------------------------

SyncSession::SyncSession(ChipLink& link, UserServices& services, StatusSink& status, Owner owner,
                         std::uint16_t modeRegister, std::uint8_t modeBit)
    : link_(link), services_(services), status_(status), owner_(owner), modeRegister_(modeRegister), modeBit_(modeBit)
{
}

SyncSession::Action::Action(SyncSession& session) : session_(session)
{
    // Only the outermost scope clears the flag. A nested scope keeps a failure its caller already
    // met, so the rest of the action stays quiet.
    if (session_.actionDepth_++ == 0)
        session_.actionFailed_ = false;
}

void SyncSession::Report(const std::string& text, bool alsoStatus)
{
    // Set before the box opens, so accesses of the same action made while it is up are skipped
    // too. Outside an action nothing is latched, and each failure shows its own box.
    if (actionDepth_ > 0)
        actionFailed_ = true;
    services_.MessageBox(owner_, text);
    if (alsoStatus)
        status_.SetStatusText(text);
}

bool SyncSession::Start(std::uint16_t pid, std::uint16_t vid)
{
    // Values sent in an earlier session say nothing about the chip now, so the first mirror call
    // must write even an unchanged value.
    ForgetSent();
    std::string whyNot;
    device_ = link_.OpenDevice(pid, vid, &whyNot);
    if (!device_) {
        std::string text = std::string("Open device fail!") + kModeOff;
        // A chip that is there but refuses to open: say why, as the EEPROM
        // transfer does.
        if (!whyNot.empty())
            text += "\n" + whyNot + ". To give your desktop user access, install the udev rule (see README) "
                    "and re-plug the chip.";
        Report(text, false);
        return false;
    }
    std::uint8_t mode = 0;
    // Goes to the link directly, not through Read: an earlier failure in this action does not
    // block the attempt, and the box can add that the mode is off.
    if (link_.ReadRegister(*device_, modeRegister_, mode) != 0) {
        Report(Format("Get register 0x%03x fail!%s", modeRegister_, kModeOff), false);
        device_.reset();
        return false;
    }
    if (link_.WriteRegister(*device_, modeRegister_, static_cast<std::uint8_t>(mode | modeBit_)) != 0) {
        Report(Format("Set register 0x%03x fail!%s", modeRegister_, kModeOff), false);
        device_.reset();
        return false;
    }
    return true;
}

bool SyncSession::Stop()
{
    if (!device_)
        return true;
    // The handle is released only once the bit is clear; after a failure it stays open, so Stop
    // can be called again.
    if (Update(modeRegister_, modeBit_, 0) != 0)
        return false;
    device_.reset();
    ForgetSent();
    return true;
}

int SyncSession::Write(std::uint16_t address, std::uint8_t value, bool alsoStatus)
{
    if (!device_ || (actionDepth_ > 0 && actionFailed_))
        return 1;
    if (link_.WriteRegister(*device_, address, value) == 0)
        return 0;
    Report(Format("Set register 0x%03x fail!", address), alsoStatus);
    return 1;
}

int SyncSession::Read(std::uint16_t address, std::uint8_t& value, bool alsoStatus)
{
    if (!device_ || (actionDepth_ > 0 && actionFailed_))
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
    // Bits outside mask survive: with 0x41 read, mask 0x01 and bits 0, 0x40 goes back.
    return Write(address, static_cast<std::uint8_t>((value & ~mask) | (bits & mask)), alsoStatus);
}

// --- EQ ----------------------------------------------------------------------------

EqSync::EqSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner)
    : SyncSession(link, services, status, owner, chip::kControlRegister, chip::kEqModeBit)
{
}

int EqSync::WriteEqRegisters(const EqBank& bank)
{
    // All five are recorded before the first write, so a repaint after a partial failure does not
    // retry bands that were never reached.
    for (std::size_t k = 0; k < bank.Gain.size(); ++k)
        sent_[k] = bank.Gain[k];
    for (int k = 0; k < 5; ++k) {
        const std::uint16_t gain = bank.Gain[static_cast<std::size_t>(k)];
        if (Write(LowRegister(k), GainLowByte(gain)) != 0)
            return 1;
        // For band 4 the switches come from the record, so no read is needed: gain 0x7FF with only
        // EqBypass set gives 0x80 | 0x07 = 0x87.
        const std::uint8_t high = k < 4 ? GainHighNibble(gain) : EqSwitchBits(bank) | GainHighNibble(gain);
        if (Write(static_cast<std::uint16_t>(LowRegister(k) + 1), high) != 0)
            return 1;
    }
    return 0;
}

int EqSync::MirrorGain(int band, std::uint16_t gain)
{
    // at() throws for a band outside 0 to 4. An empty entry differs from every gain, so an unsent
    // band is written even at gain 0.
    auto& sent = sent_.at(static_cast<std::size_t>(band));
    if (sent == gain)
        return 0;
    sent = gain;  // also when the write fails: a repaint does not try again
    return WriteBand(band, gain);
}

int EqSync::WriteBand(int band, std::uint16_t gain)
{
    if (Write(LowRegister(band), GainLowByte(gain)) != 0)
        return 1;
    if (band < 4)
        return Write(static_cast<std::uint16_t>(LowRegister(band) + 1), GainHighNibble(gain));
    // The last band shares its register with the switches.
    std::uint8_t value = 0;
    if (Read(kSwitchRegister, value, true) != 0)
        return 1;
    // Here the switches come from the chip: 0xB5 read with gain 0x7FF becomes 0xB0 | 0x07 = 0xB7.
    return Write(kSwitchRegister, static_cast<std::uint8_t>((value & kEqSwitchBits) | GainHighNibble(gain)));
}

int EqSync::WriteSwitch(std::uint8_t bit, bool on)
{
    return Update(kSwitchRegister, bit, on ? bit : 0, true);
}

// --- 3D ------------------------------------------------------------------------------

ThreeDSync::ThreeDSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner)
    : SyncSession(link, services, status, owner, chip::kThreeDModeRegister, chip::kThreeDModeBit)
{
}

int ThreeDSync::WriteThreeDRegisters(const ThreeDSetting& setting)
{
    left_ = CoefficientByte(setting.LeftAlpha, setting.LeftBeta);
    right_ = CoefficientByte(setting.RightAlpha, setting.RightBeta);
    if (Update(chip::kThreeDModeRegister, kFbmBit, setting.Fbm ? kFbmBit : 0) != 0)
        return 1;
    if (WriteChannel(Channel::Left, *left_) != 0)
        return 1;
    return WriteChannel(Channel::Right, *right_);
}

int ThreeDSync::MirrorChannels(Channel moved, bool coupled, const ThreeDSetting& setting)
{
    // A channel's two coefficients share one byte, so moving either bar resends both: alpha 3 and
    // beta 12 give 0x3C.
    const std::uint8_t left = CoefficientByte(setting.LeftAlpha, setting.LeftBeta);
    const std::uint8_t right = CoefficientByte(setting.RightAlpha, setting.RightBeta);
    const Channel other = moved == Channel::Left ? Channel::Right : Channel::Left;
    auto valueOf = [&](Channel c) { return c == Channel::Left ? left : right; };
    auto sentOf = [&](Channel c) -> std::optional<std::uint8_t>& { return c == Channel::Left ? left_ : right_; };

    std::vector<Channel> order{moved};
    if (coupled)
        order.push_back(other);
    bool changed = false;
    // One differing channel is enough to rewrite all in order. Uncoupled, the other channel is
    // neither compared nor recorded, so a later coupled call still notices its change.
    for (Channel c : order)
        changed = changed || sentOf(c) != valueOf(c);
    if (!changed)
        return 0;
    for (Channel c : order)
        sentOf(c) = valueOf(c);  // also when a write fails: a repaint does not try again
    for (Channel c : order)
        if (WriteChannel(c, valueOf(c)) != 0)
            return 1;
    return 0;
}

int ThreeDSync::WriteChannel(Channel channel, std::uint8_t value)
{
    return Write(channel == Channel::Left ? chip::kThreeDLeftRegister : chip::kThreeDRightRegister, value);
}

}  // namespace pelmora
