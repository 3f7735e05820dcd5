// SPDX-License-Identifier: MIT
// The Synchronize sessions on a simulated chip: the exact register accesses
// of each step, the boxes of each failure, and the rule that one user action
// shows at most one set of boxes.
#include <gtest/gtest.h>

#include "device/synchronize.h"
#include "image/defaults.h"
#include "image/track_scales.h"
#include "support/simulated_device.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using K = ChipAccess::Kind;

// Expected accesses in the form DecodeLog yields. Sel carries 0 as its value because a select has
// none, and Rd carries the value the chip answered with.
ChipAccess Sel(std::uint16_t a) { return {K::Select, a, 0, false}; }
ChipAccess Wr(std::uint16_t a, std::uint8_t v) { return {K::Write, a, v, false}; }
ChipAccess Rd(std::uint16_t a, std::uint8_t v) { return {K::Read, a, v, false}; }

// Only the address counts: tests compare a box's owner with kPage to see that the session passed
// its own owner on.
const OwnerWindow kPageTag;  // stands for the page that owns the boxes
const Owner kPage = &kPageTag;
// A failed select or write gives this text; a failed read gives the HidD_GetInputReport text
// instead.
const std::string kHidGone = "HidD_SetOutputReport Failed! \nError code: 0x00000013";  // ENODEV

class SyncTest : public SimulatedDeviceTest {
protected:
    // Starts and forgets what the start sent. The log is kept, so that its
    // reads are decoded with the register the start left selected.
    template <typename Session>
    void Started(Session& session)
    {
        // ASSERT_TRUE returns from this helper only, so mark and the boxes stay as they were when
        // the start fails.
        ASSERT_TRUE(session.Start(kPid, kVid));
        mark = chip.Log().size();
        services.boxes.clear();
    }

    // The accesses since the mark.
    std::vector<ChipAccess> Accesses() const
    {
        // Decoded from the first entry on, because a read or write gets its register from an
        // earlier select. Cutting the log at the mark first would lose a select made before it.
        const std::vector<ChipAccess> all = DecodeLog(chip.Log());
        // mark counts log entries and is used here as an index into the decoded accesses, so one
        // entry must decode to one access. The min keeps the iterator inside the vector if the
        // decoded list is shorter.
        return std::vector<ChipAccess>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    // Hides the set-up's accesses from Accesses(). Unlike Started, it leaves the recorded boxes
    // alone.
    void Mark() { mark = chip.Log().size(); }

    // Zero until Started or Mark runs, so a test that calls Start directly sees the start's own
    // accesses too.
    std::size_t mark = 0;

    // Both sessions report into the same services and status, so a test that uses both sees their
    // boxes in one list.
    EqSync eq{link, services, status, kPage};
    ThreeDSync threeD{link, services, status, kPage};
};

// --- start and stop ------------------------------------------------------------

TEST_F(SyncTest, StartSetsTheModeBitAndKeepsTheOthers)
{
    // The mode bit is 0x04 in 0x100 and 0x40 in 0x18A: 0x81 becomes 0x85 and 0x05 becomes 0x45.
    // The write needs no select of its own, since the read before it left the register selected.
    chip.SetRegister(0x100, 0x81);
    chip.SetRegister(0x18A, 0x05);
    ASSERT_TRUE(eq.Start(kPid, kVid));
    ASSERT_TRUE(threeD.Start(kPid, kVid));
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x100), Rd(0x100, 0x81), Wr(0x100, 0x85), Sel(0x18A),
                                                   Rd(0x18A, 0x05), Wr(0x18A, 0x45)}));
    EXPECT_TRUE(eq.IsOpen());
    EXPECT_TRUE(threeD.IsOpen());
    EXPECT_EQ(backend.OpenHandles(), 2);  // one handle each
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(SyncTest, StartWithoutADeviceSaysSoAndHoldsNothing)
{
    backend.Detach(chip);
    EXPECT_FALSE(eq.Start(kPid, kVid));
    EXPECT_FALSE(eq.IsOpen());
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Open device fail! Synchronize mode disable!"});
    EXPECT_EQ(services.boxes[0].owner, kPage);
    // No report went out, so the failure comes before the first register access.
    EXPECT_TRUE(chip.Log().empty());
}

TEST_F(SyncTest, StartOnAChipThatRefusesToOpenSaysWhy)
{
    backend.RefuseOpen(chip, EACCES);
    EXPECT_FALSE(threeD.Start(kPid, kVid));
    ASSERT_EQ(services.boxes.size(), 1u);
    // rfind with position 0 matches only at the start of the text. The fixed message and the node
    // are pinned; the reason that follows is left open.
    EXPECT_EQ(services.boxes[0].text.rfind("Open device fail! Synchronize mode disable!\n" + node, 0), 0u)
        << services.boxes[0].text;
}

// One report of the start's read-modify-write of 0x100, counted from 0, and the register box
// expected after the HID box.
struct StartFailure {
    long failingReport;  // of select, read, write
    const char* box;
};

class StartFailureTest : public SyncTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ShowsTheBoxesAndClosesTheHandle)
{
    // Counts from 0 at the next report sent, so 1 lets the select through and fails the read.
    chip.FailFromReport(GetParam().failingReport);
    EXPECT_FALSE(eq.Start(kPid, kVid));
    EXPECT_FALSE(eq.IsOpen());
    EXPECT_EQ(backend.OpenHandles(), 0);
    // Report 0 is the select that belongs to the read. It fails with the output report's text, yet
    // the register box still says "Get".
    const std::string hidBox = GetParam().failingReport == 1 ? "HidD_GetInputReport Failed! \nError code: 0x00000013"
                                                             : kHidGone;
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{hidBox, GetParam().box}));
    EXPECT_EQ(services.boxes[1].owner, kPage);
}

INSTANTIATE_TEST_SUITE_P(Steps, StartFailureTest,
                         ::testing::Values(StartFailure{0, "Get register 0x100 fail! Synchronize mode disable!"},
                                           StartFailure{1, "Get register 0x100 fail! Synchronize mode disable!"},
                                           StartFailure{2, "Set register 0x100 fail! Synchronize mode disable!"}));

TEST_F(SyncTest, StopClearsTheModeBitAndClosesTheHandle)
{
    // The start turns 0x01 into 0x41; the stop reads that back and clears only 0x40, which
    // restores 0x01.
    chip.SetRegister(0x18A, 0x01);
    Started(threeD);
    EXPECT_TRUE(threeD.Stop());
    EXPECT_FALSE(threeD.IsOpen());
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(chip.Register(0x18A), 0x01);
    // The select cache still points at 0x18A from the start.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Rd(0x18A, 0x41), Wr(0x18A, 0x01)}));
    EXPECT_TRUE(threeD.Stop());  // nothing open: nothing to do
}

TEST_F(SyncTest, AFailedStopKeepsTheHandle)
{
    Started(eq);
    // Report 0, the read, still succeeds. The chip is still attached, so Stop returns false and
    // stays open, unlike the unplugged case below.
    chip.FailFromReport(1);  // the write of 0x100
    EXPECT_FALSE(eq.Stop());
    EXPECT_TRUE(eq.IsOpen());
    EXPECT_EQ(backend.OpenHandles(), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x100 fail!"}));
    // A failed stop is told in boxes only; the status line stays empty.
    EXPECT_TRUE(status.texts.empty());
}

// Unplugged: the stop's read fails and no chip with the IDs is there any
// more. The mode is off, the handle is closed and one box says why.
TEST_F(SyncTest, AStopThatFindsTheChipUnpluggedClosesAndSaysSo)
{
    Started(eq);
    backend.Detach(chip);
    EXPECT_TRUE(eq.Stop());
    EXPECT_FALSE(eq.IsOpen());
    EXPECT_EQ(backend.OpenHandles(), 0);
    // kSyncChipGone takes the place of the usual "Get register 0x100 fail!" box, so there are
    // still two boxes, not three.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"HidD_GetInputReport Failed! \nError code: 0x00000013",
                                                          kSyncChipGone}));
    EXPECT_EQ(services.boxes[1].owner, kPage);

    // Plugged in again, it starts afresh.
    node = backend.Attach(chip, kPid, kVid);
    // Drops the stop's two boxes so that the last check sees only what the new start shows.
    services.boxes.clear();
    EXPECT_TRUE(eq.Start(kPid, kVid));
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(SyncTest, CloseLeavesTheChipAlone)
{
    Started(eq);
    eq.Close();
    EXPECT_EQ(backend.OpenHandles(), 0);
    // Close sends no report, so the mode bit stays set on the chip. Clearing it takes Stop.
    EXPECT_TRUE(Accesses().empty());
    EXPECT_EQ(chip.Register(0x100) & 0x04, 0x04);
}

// --- EQ registers ---------------------------------------------------------------

TEST_F(SyncTest, WriteEqRegistersWritesTheTenRegistersInOrder)
{
    Started(eq);
    EqBank bank = DefaultEqBank;
    bank.Gain = {0x123, 0x456, 0x789, 0xABC, 0xDEF};
    bank.ThreeDEnable = 1;
    bank.EqBypass = 0;
    chip.SetRegister(0x129, 0x0F);  // written whole, not read
    ASSERT_EQ(eq.WriteEqRegisters(bank), 0);
    // Each gain goes out low byte first: 0x123 puts 0x23 in 0x120 and 0x01 in 0x121. 0x129 holds
    // the top digit of the last gain, 0xD, below the four switch bits. The default switches 0xE0
    // without bypass (0x80) and with 3D (0x10) give 0x70, so the byte is 0x7D.
    const std::uint8_t values[] = {0x23, 0x01, 0x56, 0x04, 0x89, 0x07, 0xBC, 0x0A, 0xEF, 0x70 | 0x0D};
    std::vector<ChipAccess> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(Sel(static_cast<std::uint16_t>(0x120 + i)));
        expected.push_back(Wr(static_cast<std::uint16_t>(0x120 + i), values[i]));
    }
    EXPECT_EQ(Accesses(), expected);
}

TEST_F(SyncTest, WriteEqRegistersStopsAtTheFirstFailure)
{
    Started(eq);
    // Each register takes a select and a write, so reports 0 and 1 belong to 0x120 and 2 and 3 to
    // 0x121.
    chip.FailFromReport(3);  // the write of 0x121
    EXPECT_EQ(eq.WriteEqRegisters(DefaultEqBank), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x121 fail!"}));
    // The failed report is logged as well: two for 0x120, two for 0x121 and nothing after them.
    EXPECT_EQ(chip.Log().size() - mark, 4u);
}

// Works on its own copy, so the default bank stays untouched. The band is used as an index
// unchecked; band n lives in registers 0x120 + 2n and the one after it.
EqBank WithGain(int band, std::uint16_t gain, EqBank bank = DefaultEqBank)
{
    bank.Gain[static_cast<std::size_t>(band)] = gain;
    return bank;
}

TEST_F(SyncTest, MirrorWritesOnlyTheRegistersThatChanged)
{
    Started(eq);
    ASSERT_EQ(eq.WriteEqRegisters(DefaultEqBank), 0);
    Mark();
    EXPECT_EQ(eq.Mirror(DefaultEqBank, 0), 0);  // already there
    EXPECT_TRUE(Accesses().empty());
    // Band 2 starts at 0x124, and 0xFFF splits into 0xFF and 0x0F. The second, equal call must add
    // no access.
    EXPECT_EQ(eq.Mirror(WithGain(2, 0xFFF), 2), 0);
    EXPECT_EQ(eq.Mirror(WithGain(2, 0xFFF), 2), 0);
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x124), Wr(0x124, 0xFF), Sel(0x125), Wr(0x125, 0x0F)}));
}

TEST_F(SyncTest, TheLastBandKeepsTheSwitchesOf0x129)
{
    Started(eq);
    ASSERT_EQ(eq.WriteEqRegisters(DefaultEqBank), 0);  // 0x129 := 0xE4
    // Changes a switch bit behind the session's back. The write must build on the byte read now:
    // 0xA4 with the new top digit 7 gives 0xA7, where the remembered 0xE4 would give 0xE7.
    chip.SetRegister(0x129, 0xA4);
    Mark();
    EXPECT_EQ(eq.Mirror(WithGain(4, 0x7FE), 4), 0);
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x128), Wr(0x128, 0xFE), Sel(0x129), Rd(0x129, 0xA4),
                                                   Wr(0x129, 0xA7)}));
}

TEST_F(SyncTest, AFailedReadOf0x129AlsoGoesToTheStatusLine)
{
    Started(eq);
    ASSERT_EQ(eq.WriteEqRegisters(DefaultEqBank), 0);  // 0x129 stays selected
    chip.FailFromReport(0);  // the read of 0x129 (0x128 keeps its low byte 0x00)
    // Gain 0x100 differs from the default only in its top digit, so 0x128 is skipped and the read
    // of 0x129 is the first report.
    EXPECT_EQ(eq.Mirror(WithGain(4, 0x100), 4), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"HidD_GetInputReport Failed! \nError code: 0x00000013",
                                                          "Get register 0x129 fail!"}));
    EXPECT_EQ(status.texts, std::vector<std::string>{"Get register 0x129 fail!"});
}

// The switch to change, its new state, and the byte in 0x129 before and after the change.
struct SwitchCase {
    std::int32_t EqBank::*field;
    bool on;
    std::uint8_t before, after;
};

class SwitchTest : public SyncTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, ReadsSetsOrClearsOneBitAndWritesBack)
{
    Started(eq);
    EqBank bank = DefaultEqBank;  // 0x129 = 0xE4
    ASSERT_EQ(eq.WriteEqRegisters(bank), 0);
    bank.*GetParam().field = GetParam().on ? 1 : 0;
    // The chip's byte may differ from what the session last wrote, so the expected result can only
    // come from a fresh read.
    chip.SetRegister(0x129, GetParam().before);
    Mark();
    EXPECT_EQ(eq.Mirror(bank, EqSync::kSwitches), 0);
    // 0x129 is still selected from the last write.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Rd(0x129, GetParam().before), Wr(0x129, GetParam().after)}));
}

// The bits are 0x80 for EqBypass, 0x10 for ThreeDEnable, 0x20 for ThreeDLedEnable and 0x40 for
// EqLedEnable. The last case starts from 0x4F, whose low digit is not the bank's 4, to show that
// the gain digit is kept as read.
INSTANTIATE_TEST_SUITE_P(Bits, SwitchTest,
                         ::testing::Values(SwitchCase{&EqBank::EqBypass, false, 0xE4, 0x64},
                                           SwitchCase{&EqBank::ThreeDEnable, true, 0xE4, 0xF4},
                                           SwitchCase{&EqBank::ThreeDLedEnable, false, 0xE4, 0xC4},
                                           SwitchCase{&EqBank::EqLedEnable, false, 0x4F, 0x0F}));

TEST_F(SyncTest, AFailedSwitchGoesToBoxAndStatusLine)
{
    Started(eq);
    ASSERT_EQ(eq.WriteEqRegisters(DefaultEqBank), 0);
    chip.FailFromReport(0);
    EqBank bank = DefaultEqBank;
    // Bypass is on in the default bank, so 0 is a real change and makes Mirror touch the chip.
    bank.EqBypass = 0;
    EXPECT_EQ(eq.Mirror(bank, EqSync::kSwitches), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"HidD_GetInputReport Failed! \nError code: 0x00000013",
                                                          "Get register 0x129 fail!"}));
    EXPECT_EQ(status.texts, std::vector<std::string>{"Get register 0x129 fail!"});
}

// A value counts as sent only once its write succeeded: after a failure the
// next change writes every register the chip has not got, not only its own.
TEST_F(SyncTest, AFailedStartIsCaughtUpByTheNextChange)
{
    Started(eq);
    EqBank bank = DefaultEqBank;
    bank.Gain = {0x123, 0x456, 0x789, 0xABC, 0xDEF};
    // Only 0x120 gets its new value; 0x121 to 0x129 are still owed to the chip.
    chip.FailFromReport(3);  // the write of 0x121
    {
        SyncSession::Action click(eq);
        EXPECT_EQ(eq.WriteEqRegisters(bank), 1);
    }
    chip.FailFromReport(-1);  // the device recovers
    {
        SyncSession::Action repaint(eq);
        EXPECT_EQ(eq.Mirror(bank, 3), 0);  // the values that failed: no retry, no box
    }
    EXPECT_EQ(services.boxes.size(), 2u);
    // Only band 3 moves, to 0x00 and 0x04 in 0x126 and 0x127, yet this one Mirror must also
    // deliver the other owed registers.
    bank.Gain[3] = 0x400;
    {
        SyncSession::Action move(eq);
        EXPECT_EQ(eq.Mirror(bank, 3), 0);
    }
    EXPECT_EQ(services.boxes.size(), 2u);
    // The switches were not changed, so 0x129 ends as 0xE0 with the top digit 0xD.
    const std::uint8_t expected[] = {0x23, 0x01, 0x56, 0x04, 0x89, 0x07, 0x00, 0x04, 0xEF, 0xE0 | 0x0D};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(chip.Register(static_cast<std::uint16_t>(0x120 + i)), expected[i]) << i;
}

// --- one set of boxes per action ------------------------------------------------------

TEST_F(SyncTest, AFailingDeviceGivesOneSetOfBoxesPerAction)
{
    Started(eq);
    backend.Detach(chip);
    {
        SyncSession::Action click(eq);
        EXPECT_EQ(eq.WriteEqRegisters(DefaultEqBank), 1);
        {
            // The end of the inner action must not start a new set of boxes: the call after it
            // still returns 1 but shows nothing.
            SyncSession::Action nested(eq);  // part of the same action
            EXPECT_EQ(eq.Mirror(WithGain(1, 0x200), 1), 1);
        }
        EXPECT_EQ(eq.Mirror(WithGain(3, 0x200), 3), 1);
    }
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x120 fail!"}));

    // A pass with the values that failed last (a repaint) stays quiet; the
    // next change reports again.
    services.boxes.clear();
    {
        SyncSession::Action repaint(eq);
        EXPECT_EQ(eq.Mirror(WithGain(3, 0x200), 3), 0);
    }
    EXPECT_TRUE(services.boxes.empty());
    {
        SyncSession::Action move(eq);
        EXPECT_EQ(eq.Mirror(WithGain(3, 0x201), 3), 1);
    }
    // The box names 0x126, the moved band's own register, although 0x120 is still owed too: the
    // moved band is tried first.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x126 fail!"}));
}

TEST_F(SyncTest, OutsideAnActionEveryFailureIsReported)
{
    Started(threeD);
    backend.Detach(chip);
    ThreeDSetting s{};
    s.LeftAlpha = 1;
    EXPECT_EQ(threeD.MirrorChannels(ThreeDSync::Channel::Left, s), 1);
    // A new value is needed here, because repeating the one that just failed would pass as a
    // repaint and return 0.
    s.LeftAlpha = 2;
    EXPECT_EQ(threeD.MirrorChannels(ThreeDSync::Channel::Left, s), 1);
    // Two failures with two boxes each, the HID text and the register text.
    EXPECT_EQ(services.boxes.size(), 4u);
}

// --- 3D registers ---------------------------------------------------------------------

TEST_F(SyncTest, WriteThreeDRegistersSetsFbmThenBothChannels)
{
    chip.SetRegister(0x18A, 0x80);
    Started(threeD);
    // The second field is Fbm, then come alpha and beta of the left and of the right channel.
    // Alpha is the high digit, so the left pair 0xA and 3 gives 0xA3 in 0x18B and the right pair
    // gives 0x5C in 0x18C.
    ThreeDSetting s{0, 1, 0xA, 3, 0x5, 0xC};
    ASSERT_EQ(threeD.WriteThreeDRegisters(s), 0);
    // Fbm is bit 0x01 of 0x18A, so 0xC1 goes back to 0xC0. The channels did not change but are
    // written again: this call does not skip what was already sent, as MirrorChannels does.
    s.Fbm = 0;
    ASSERT_EQ(threeD.WriteThreeDRegisters(s), 0);
    // The start left 0x18A selected.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Rd(0x18A, 0xC0), Wr(0x18A, 0xC1), Sel(0x18B),
                                                   Wr(0x18B, 0xA3), Sel(0x18C), Wr(0x18C, 0x5C), Sel(0x18A),
                                                   Rd(0x18A, 0xC1), Wr(0x18A, 0xC0), Sel(0x18B), Wr(0x18B, 0xA3),
                                                   Sel(0x18C), Wr(0x18C, 0x5C)}));
}

TEST_F(SyncTest, WriteThreeDRegistersNamesTheRegisterThatFailed)
{
    Started(threeD);
    chip.FailFromReport(2);  // read 0x18A (still selected), write it, select 0x18B
    EXPECT_EQ(threeD.WriteThreeDRegisters(ThreeDSetting{}), 1);
    // The failed report is the select of 0x18B, but the box names it as a failed set, since the
    // select is part of the write.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x18b fail!"}));
}

// A move of one channel and the registers it must write, in order, starting from 0x03 in both
// channels.
struct ChannelCase {
    const char* name;
    ThreeDSync::Channel moved;
    ThreeDSetting setting;  // after WriteThreeDRegisters of {0, 1, 0, 3, 0, 3}
    std::vector<std::uint16_t> written;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelTest : public SyncTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelTest, WritesTheMovedChannelFirstAndThePartnerOnlyWhenStale)
{
    Started(threeD);
    ASSERT_EQ(threeD.WriteThreeDRegisters(ThreeDSetting{0, 1, 0, 3, 0, 3}), 0);
    Mark();
    const ThreeDSetting& s = GetParam().setting;
    ASSERT_EQ(threeD.MirrorChannels(GetParam().moved, s), 0);
    // The same values again must add no write, or the list compared below would be longer.
    ASSERT_EQ(threeD.MirrorChannels(GetParam().moved, s), 0);  // a repaint
    std::vector<std::uint16_t> written;
    for (const ChipAccess& a : Accesses())
        if (a.kind == K::Write)
            written.push_back(a.address);
    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(chip.Register(0x18B), CoefficientByte(s.LeftAlpha, s.LeftBeta));
    EXPECT_EQ(chip.Register(0x18C), CoefficientByte(s.RightAlpha, s.RightBeta));
}

// In the coupled cases both channels become 0xF3, so the partner is stale and follows the moved
// one. In the others the partner still matches the 0x03 already sent and is skipped. The names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelTest,
    ::testing::Values(ChannelCase{"LeftAlone", ThreeDSync::Channel::Left, {0, 1, 0xF, 3, 0, 3}, {0x18B}},
                      ChannelCase{"LeftCoupled", ThreeDSync::Channel::Left, {0, 1, 0xF, 3, 0xF, 3}, {0x18B, 0x18C}},
                      ChannelCase{"RightAlone", ThreeDSync::Channel::Right, {0, 1, 0, 3, 0xF, 3}, {0x18C}},
                      ChannelCase{"RightCoupled", ThreeDSync::Channel::Right, {0, 1, 0xF, 3, 0xF, 3}, {0x18C, 0x18B}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncTest, ANewSessionWritesAgain)
{
    Started(threeD);
    const ThreeDSetting s{0, 1, 1, 2, 3, 4};
    ASSERT_EQ(threeD.MirrorChannels(ThreeDSync::Channel::Left, s), 0);
    ASSERT_TRUE(threeD.Stop());
    ASSERT_TRUE(threeD.Start(kPid, kVid));
    // Set after the restart, so the first session's write of the same value is not counted.
    Mark();
    ASSERT_EQ(threeD.MirrorChannels(ThreeDSync::Channel::Left, s), 0);
    // Alpha 1 and beta 2 make 0x12. It is written though the value is unchanged, so a new start
    // must forget what the last session sent.
    EXPECT_EQ(WritesTo(Accesses(), 0x18B), std::vector<std::uint8_t>{0x12});
}

}  // namespace
