// SPDX-License-Identifier: MIT
#include "device/synchronize.h"

#include <algorithm>

#include "device/chip_protocol.h"
#include "image/track_scales.h"

namespace pelmora {

namespace {

// Keeps chip registers in step with a settings record while a device handle is open. Start opens
// the handle and sets the mode bit, and Stop clears it. In between, EqSync and ThreeDSync turn a
// record into register bytes, compare them with a cache of what was sent, and pass the differences
// to Write, Read and Update. A cache entry changes only after its write succeeded, so a failed
// register stays stale. The action flag and the list of failed values decide when an access is
// skipped without a box.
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

SyncSession::Action::Action(SyncSession& session) : session_(session)
{
    // Only the outermost scope clears the flag. A nested scope keeps it, so a failure earlier in
    // the same user action still silences what follows.
    if (session_.actionDepth_++ == 0)
        session_.actionFailed_ = false;
}

void SyncSession::Report(const std::string& text, bool alsoStatus)
{
    // Raised before the box is shown, so that an access made while the box is up is already
    // skipped. Outside an action the flag is left alone and each failure gets its own box.
    if (actionDepth_ > 0)
        actionFailed_ = true;
    services_.MessageBox(owner_, text);
    if (alsoStatus)
        status_.SetStatusText(text);
}

bool SyncSession::Start(std::uint16_t pid, std::uint16_t vid)
{
    // The register contents are unknown for a new session. The call is virtual and also empties
    // the derived class's cache, so the first pass finds every register stale.
    ForgetSent();
    // Kept for DeviceGone, which looks for the same IDs again when a stop fails.
    pid_ = pid;
    vid_ = vid;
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
    // The register is read first so that its other bits survive. For the EQ mode bit 0x04, a read
    // of 0x03 is written back as 0x07.
    std::uint8_t mode = 0;
    if (link_.ReadRegister(*device_, modeRegister_, mode) != 0) {
        Report(Format("Get register 0x%03x fail!%s", modeRegister_, kModeOff), false);
        // Dropping the handle makes IsOpen false and later accesses return 1 without reaching the
        // link.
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
    // The accesses go straight to the link: which box follows a failure
    // depends on whether the chip is still there.
    std::uint8_t mode = 0;
    // Serves both as the failure flag and as the format of the box, which has to wait until
    // DeviceGone has been asked.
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
    // With the cache empty, nothing sent in this session can pass for current in the next one.
    ForgetSent();
    if (failed != nullptr)
        Report(kSyncChipGone, false);
    return true;
}

bool SyncSession::DeviceGone()
{
    std::string whyNot;
    // The probe closes again on return. Stop calls this while its own handle is still open, and
    // only after an access has failed.
    const std::unique_ptr<HidDevice> probe = link_.OpenDevice(pid_, vid_, &whyNot);
    // An interface that is there but will not open is not gone.
    return probe == nullptr && whyNot.empty();
}

int SyncSession::Failed(std::vector<std::uint8_t> values)
{
    // Remembers the whole set of values, not just the register that failed, because RepeatsFailure
    // compares complete passes.
    failedFor_ = std::move(values);
    return 1;
}

int SyncSession::Write(std::uint16_t address, std::uint8_t value, bool alsoStatus)
{
    // Returns 1 without a box: with no handle there is nothing to access, and in a failed action
    // the user has already been told.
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
    // Bits outside the mask go back as read. Clearing mask 0x01 in 0x41 writes 0x40, which is how
    // an FBM change leaves the 3D mode bit in the same register set.
    return Write(address, static_cast<std::uint8_t>((value & ~mask) | (bits & mask)), alsoStatus);
}

// --- EQ ----------------------------------------------------------------------------

EqSync::EqSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner)
    : SyncSession(link, services, status, owner, chip::kControlRegister, chip::kEqModeBit)
{
}

namespace {

// Entry i belongs to register 0x120 + i: two bytes per band, low byte first. Only the last entry
// also carries the switch bits, so a switch change makes just 0x129 stale.
std::vector<std::uint8_t> EqRegisterValues(const EqBank& bank)
{
    std::vector<std::uint8_t> values;
    for (std::size_t k = 0; k < bank.Gain.size(); ++k) {
        const std::uint16_t gain = bank.Gain[k];
        values.push_back(GainLowByte(gain));
        values.push_back(k < 4 ? GainHighNibble(gain) : static_cast<std::uint8_t>(EqSwitchBits(bank) | GainHighNibble(gain)));
    }
    return values;
}

}  // namespace

// Writes all ten registers whatever the cache says. After a failure the entries before the failing
// one are current and the rest keep their old state.
int EqSync::WriteEqRegisters(const EqBank& bank)
{
    std::vector<std::uint8_t> values = EqRegisterValues(bank);
    for (std::size_t i = 0; i < sent_.size(); ++i) {
        if (Write(static_cast<std::uint16_t>(chip::kEqFirstRegister + i), values[i]) != 0)
            return Failed(std::move(values));
        sent_[i] = values[i];
    }
    Succeeded();
    return 0;
}

int EqSync::Mirror(const EqBank& bank, int changed)
{
    std::vector<std::uint8_t> values = EqRegisterValues(bank);
    bool stale = false;
    // An entry that was never sent is empty and compares unequal to any value, so it counts as
    // stale.
    for (std::size_t i = 0; i < sent_.size(); ++i)
        stale = stale || sent_[i] != values[i];
    if (!stale) {
        // Going back to values the chip already has forgets the failure too, so moving to the
        // failed position again is a real new attempt.
        Succeeded();
        return 0;
    }
    if (RepeatsFailure(values))
        return 0;  // a repaint of what failed: the next change tries again
    std::vector<std::size_t> order;
    // The changed control goes first, so a failure is reported for what the user touched. Band 2
    // gives 4, 5, then 0 to 3 and 6 to 9; kSwitches gives 9 first.
    if (changed == kSwitches)
        order = {sent_.size() - 1};
    else
        order = {2 * static_cast<std::size_t>(changed), 2 * static_cast<std::size_t>(changed) + 1};
    for (std::size_t i = 0; i < sent_.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    for (std::size_t i : order)
        if (sent_[i] != values[i] && MirrorRegister(i, values[i]) != 0)
            return Failed(std::move(values));
    Succeeded();
    return 0;
}

int EqSync::MirrorRegister(std::size_t i, std::uint8_t value)
{
    const auto address = static_cast<std::uint16_t>(chip::kEqFirstRegister + i);
    // Merging needs a known earlier value to tell which bits changed. Before the first successful
    // write of 0x129 it is written whole.
    if (address == kSwitchRegister && sent_[i])
        return MirrorSwitchRegister(value);
    if (Write(address, value) != 0)
        return 1;
    sent_[i] = value;
    return 0;
}

// 0x129 holds the top bits of the last band and the four switches: only the
// bits that changed are put in, the others stay as the chip has them.
int EqSync::MirrorSwitchRegister(std::uint8_t value)
{
    auto& sent = sent_.back();
    const auto stale = static_cast<std::uint8_t>(*sent ^ value);
    // Chooses only whether a failed write also reaches the status line; a failed read does so in
    // either case.
    const bool switches = (stale & kEqSwitchBits) != 0;
    std::uint8_t read = 0;
    if (Read(kSwitchRegister, read, true) != 0)
        return 1;
    const auto written = static_cast<std::uint8_t>((read & ~stale) | (value & stale));
    if (Write(kSwitchRegister, written, switches) != 0)
        return 1;
    // The cache takes what the chip was given, not what was asked. With 0x52 sent, 0x12 wanted and
    // 0x53 read, only bit 0x40 is stale and 0x13 is written and remembered.
    sent = written;
    return 0;
}

// --- 3D ------------------------------------------------------------------------------

ThreeDSync::ThreeDSync(ChipLink& link, UserServices& services, StatusSink& status, Owner owner)
    : SyncSession(link, services, status, owner, chip::kThreeDModeRegister, chip::kThreeDModeBit)
{
}

int ThreeDSync::WriteThreeDRegisters(const ThreeDSetting& setting)
{
    const std::uint8_t left = CoefficientByte(setting.LeftAlpha, setting.LeftBeta);
    const std::uint8_t right = CoefficientByte(setting.RightAlpha, setting.RightBeta);
    // The FBM bit has no cache entry and is not part of the failed values; its failure is recorded
    // under the two coefficients.
    if (Update(chip::kThreeDModeRegister, kFbmBit, setting.Fbm ? kFbmBit : 0) != 0)
        return Failed({left, right});
    if (WriteChannel(Channel::Left, left) != 0)
        return Failed({left, right});
    // Stored before the right channel is tried, so if that one fails, the next pass with new
    // values skips a left value that has not changed.
    left_ = left;
    if (WriteChannel(Channel::Right, right) != 0)
        return Failed({left, right});
    right_ = right;
    Succeeded();
    return 0;
}

int ThreeDSync::MirrorChannels(Channel moved, const ThreeDSetting& setting)
{
    const std::uint8_t left = CoefficientByte(setting.LeftAlpha, setting.LeftBeta);
    const std::uint8_t right = CoefficientByte(setting.RightAlpha, setting.RightBeta);
    if (left_ == left && right_ == right) {
        Succeeded();
        return 0;
    }
    if (RepeatsFailure({left, right}))
        return 0;  // a repaint of what failed: the next change tries again
    const Channel other = moved == Channel::Left ? Channel::Right : Channel::Left;
    // The moved channel goes first, so when both are stale and the chip fails, the box names the
    // register of the bar the user moved.
    for (Channel c : {moved, other}) {
        // A reference, so the assignment after a successful write updates left_ or right_ itself.
        // An empty entry never equals a value and is always written.
        std::optional<std::uint8_t>& sent = c == Channel::Left ? left_ : right_;
        const std::uint8_t value = c == Channel::Left ? left : right;
        if (sent == value)
            continue;
        if (WriteChannel(c, value) != 0)
            return Failed({left, right});
        sent = value;
    }
    Succeeded();
    return 0;
}

int ThreeDSync::WriteChannel(Channel channel, std::uint8_t value)
{
    return Write(channel == Channel::Left ? chip::kThreeDLeftRegister : chip::kThreeDRightRegister, value);
}

}  // namespace pelmora
