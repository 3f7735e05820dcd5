// SPDX-License-Identifier: MIT
// A random image and a random sequence of the editing steps the pages allow.
// The model must never touch bytes past the EEPROM size, must keep the chain
// flags consistent with its counts, and every step is all-or-nothing: after a
// failed step the image and the counts are byte-identical to before and no
// observer was told (the AGC/IR box's add alone still stores the EQ bank
// index of the unchanged chain, and says so). No step loses or changes an EQ
// bank but its target: the used slots keep their bytes and their order, also
// across the empty slots that the input scatters between them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/stand_ins.h"
#include "image/defaults.h"
#include "image/header_layout.h"
#include "image/image_model.h"

namespace {

using namespace pelmora;

// Every eighth working copy cannot be had, to run the failure paths too.
class FlakyModel : public ImageModel {
public:
    FlakyModel(UserServices& services, FuzzedDataProvider& input) : ImageModel(services), input_(input) {}

protected:
    std::unique_ptr<std::uint8_t[]> AllocateWorkingCopy(std::size_t bytes) override
    {
        if (input_.ConsumeIntegralInRange(0, 7) == 0)
            return nullptr;
        return ImageModel::AllocateWorkingCopy(bytes);
    }

private:
    FuzzedDataProvider& input_;
};

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Records the change events of one step.
struct EventLog : ImageObserver {
    void ChainChanged() override { events += 'C'; }
    void HeaderChanged() override { events += 'H'; }
    void BytesChanged() override { events += 'B'; }
    std::string events;
};

// What a failed add from the AGC/IR box leaves: the state before, with the
// EQ bank index (bits 0-6 of its header byte) following the unchanged chain.
ChainState WithEqBankIndex(ChainState state)
{
    std::uint8_t& byte = state.image[header::kEqBankIndex];
    byte = static_cast<std::uint8_t>((byte & 0x80) | ((state.EqRegionOffset() / 16) & 0x7F));
    return state;
}

void CheckFailedStep(const ImageModel& model, const ChainState& before, const std::string& events, bool fromAgcIrBox)
{
    if (fromAgcIrBox && events == "HB") {
        Check(model.State() == WithEqBankIndex(before), "a failed AGC/IR add changes only the EQ bank index");
        return;
    }
    Check(events.empty(), "a failed step tells nothing");
    Check(model.State() == before, "a failed step leaves image and counts byte-identical");
}

// The EQ banks, each as its slot's bytes, in list order.
using SlotBytes = std::array<std::uint8_t, kEqSlotBytes>;
std::vector<SlotBytes> EqBanks(const ImageModel& model)
{
    std::vector<SlotBytes> banks;
    for (int p : model.EqSlotPositions()) {
        const unsigned offset = model.EqRegionOffset() + kEqSlotBytes * static_cast<unsigned>(p);
        SlotBytes bank{};
        std::copy_n(model.RomImage().begin() + offset, kEqSlotBytes, bank.begin());
        banks.push_back(bank);
    }
    return banks;
}

// The EQ banks as a plain reading of the image finds them, the model aside:
// from the region's start, empty slots skipped, through the first used slot
// with the end flag.
std::vector<SlotBytes> EqBanksInImage(const ImageModel& model)
{
    std::vector<SlotBytes> banks;
    GenericSetting header;
    model.DecodeGenericSetting(header);
    for (unsigned q = model.EqRegionOffset(); header.EqExtendEnable && q + kEqSlotBytes <= model.GetRomSize();
         q += kEqSlotBytes) {
        SlotBytes slot{};
        std::copy_n(model.RomImage().begin() + q, kEqSlotBytes, slot.begin());
        if (slot[14] == 0xFF)
            continue;
        banks.push_back(slot);
        if (slot[15] & 0x80)
            break;
    }
    return banks;
}

void Rescan(ImageModel& model)
{
    model.ScanBankChain();
    Check(EqBanks(model) == EqBanksInImage(model), "the scan lists every used EQ slot and no other");
}

// The last used slot's offset: where an added bank was written.
unsigned LastEqSlot(const ImageModel& model)
{
    return model.EqRegionOffset() + kEqSlotBytes * static_cast<unsigned>(model.EqSlotPositions().back());
}

// Outside the header and the slot at `slot`, the image is as it was.
bool OnlySlotWritten(const RomImageBytes& before, const RomImageBytes& after, unsigned slot)
{
    return std::equal(before.begin() + kHeaderBytes, before.begin() + slot, after.begin() + kHeaderBytes) &&
           std::equal(before.begin() + slot + kEqSlotBytes, before.end(), after.begin() + slot + kEqSlotBytes);
}

enum class Step { Chain, AddEq, RemoveEq, ModifyEq };

// What a completed step did to the EQ banks: the chain steps move them all
// alike, Add appends one behind the last, Remove takes bank j, Modify
// rewrites bank j; every other bank keeps its bytes and its place in the list.
void CheckEqBanks(const ImageModel& model, const ChainState& before, const std::vector<SlotBytes>& banksBefore,
                  Step step, int j)
{
    std::vector<SlotBytes> banks = EqBanks(model);
    const std::vector<int>& positions = model.EqSlotPositions();
    Check(std::is_sorted(positions.begin(), positions.end()) &&
              std::adjacent_find(positions.begin(), positions.end()) == positions.end(),
          "EQ banks in slot order");
    switch (step) {
    case Step::Chain:
        Check(positions == before.eqSlots, "a chain step keeps the EQ slot positions");
        break;
    case Step::AddEq:
        Check(positions.size() == before.eqSlots.size() + 1 &&
                  (before.eqSlots.empty() || positions.back() > before.eqSlots.back()),
              "Add appends behind the last EQ bank");
        Check(OnlySlotWritten(before.image, model.RomImage(), LastEqSlot(model)), "Add writes its own slot only");
        banks.pop_back();
        break;
    case Step::RemoveEq:
        Check(banks.size() + 1 == banksBefore.size(), "Remove takes one EQ bank");
        banks.insert(banks.begin() + j, banksBefore[static_cast<std::size_t>(j)]);
        break;
    case Step::ModifyEq: {
        const unsigned slot = before.EqSlotOffset(before.eqSlots[static_cast<std::size_t>(j)]);
        Check(positions == before.eqSlots, "Modify keeps the EQ slot positions");
        Check(OnlySlotWritten(before.image, model.RomImage(), slot), "Modify writes its own slot only");
        banks[static_cast<std::size_t>(j)] = banksBefore[static_cast<std::size_t>(j)];
        break;
    }
    }
    Check(banks == banksBefore, "no EQ bank lost or changed but the step's own");
}

void CheckInvariants(const ImageModel& model, const RomImageBytes& before)
{
    const unsigned size = model.GetRomSize();
    Check(std::equal(before.begin() + size, before.end(), model.RomImage().begin() + size),
          "bytes past the EEPROM untouched");
    Check(model.I2cBankCount() >= 0 && model.EqBankCount() >= 0, "counts not negative");
    Check(model.I2cBankCount() == 0 || model.AgcIrBankPresent(), "I2C banks only with the chain");
    GenericSetting header;
    model.DecodeGenericSetting(header);
    Check((header.ExternalInitialEnable != 0) == model.AgcIrBankPresent(), "chain flag matches the chain");
    Check(model.EqBankCount() == 0 || LastEqSlot(model) + kEqSlotBytes <= size, "every EQ bank inside the EEPROM");
    // The page never holds an empty slot's state, so no step makes one.
    for (const SlotBytes& bank : EqBanks(model))
        Check(bank[14] != 0xFF, "every EQ bank is a used slot");
}

// Empty slots between used ones, and used slots that do not end the list,
// which random bytes alone seldom give: each 16-byte slot from the header's
// end on may be made empty or used without the end flag.
void ShapeEqSlots(FuzzedDataProvider& input, RomImageBytes& image)
{
    for (std::size_t q = kHeaderBytes; q < kImageBytes && input.remaining_bytes() > 0; q += 4 * kEqSlotBytes) {
        std::uint8_t choices = input.ConsumeIntegral<std::uint8_t>();
        for (std::size_t slot = q; slot < std::min(q + 4 * kEqSlotBytes, kImageBytes); slot += kEqSlotBytes) {
            switch (choices & 3) {
            case 1: image[slot + 14] = 0xFF; break;
            case 2:
                image[slot + 14] &= 0x7F;
                image[slot + 15] &= 0x7F;
                break;
            default: break;
            }
            choices >>= 2;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    FuzzedDataProvider input(data, length);
    test::QuietServices services;
    FlakyModel model(services, input);
    EventLog log;
    model.AddObserver(&log);
    model.SetEepromType(input.ConsumeIntegralInRange(-1, 4));
    // The image's first bytes come from the input, which keeps at least half
    // of itself for the steps; the rest stays erased.
    const std::size_t given = input.ConsumeIntegralInRange<std::size_t>(0, std::min(kImageBytes, input.remaining_bytes() / 2));
    const auto bytes = input.ConsumeBytes<std::uint8_t>(given);
    std::copy(bytes.begin(), bytes.end(), model.EditableRomImage().begin());
    if (input.ConsumeBool())
        ShapeEqSlots(input, model.EditableRomImage());
    Rescan(model);

    for (int round = 0; round < 64 && input.remaining_bytes() > 0; ++round) {
        const ChainState before = model.State();
        const std::vector<SlotBytes> banksBefore = EqBanks(model);
        log.events.clear();
        int result = 0;
        bool fromAgcIrBox = false;
        Step step = Step::Chain;
        int j = 0;  // the EQ bank of an EQ step
        switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0: {
            I2cInitBank bank{};
            const auto raw = input.ConsumeBytes<std::uint8_t>(bank.size());
            std::copy(raw.begin(), raw.end(), bank.begin());
            bank[31] &= 0x7F;  // the page keeps the end flag clear
            result = model.AddI2cBank(nullptr, bank);
            break;
        }
        case 1:
            result = model.RemoveI2cBank(nullptr, input.ConsumeIntegralInRange(0, std::max(0, model.I2cBankCount() - 1)));
            break;
        case 2:
            if (!model.AgcIrBankPresent()) {
                result = model.AddAgcIrBankFromBox(nullptr);
                fromAgcIrBox = true;
            }
            break;
        case 3:
            if (model.AgcIrBankPresent() && model.I2cBankCount() == 0)
                result = model.RemoveAgcIrBank(nullptr);
            break;
        case 4: {
            EqBank slot = DefaultEqBank;
            slot.SlotState = input.ConsumeIntegralInRange<std::uint8_t>(0, 0xFE);  // as the page holds it
            slot.EqBankEnd = input.ConsumeBool();
            result = model.AddEqSlot(nullptr, slot);
            step = Step::AddEq;
            break;
        }
        case 5:
            j = input.ConsumeIntegralInRange(0, std::max(0, model.EqBankCount() - 1));
            result = model.RemoveEqSlot(nullptr, j);
            step = Step::RemoveEq;
            break;
        case 7: {
            // Modify: the page encodes its working bank over bank j in place.
            EqBank slot = DefaultEqBank;
            for (auto& gain : slot.Gain)
                gain = input.ConsumeIntegralInRange<std::uint16_t>(0, 0xFFF);
            slot.SlotState = input.ConsumeIntegralInRange<std::uint8_t>(0, 0xFE);  // as the page holds it
            j = input.ConsumeIntegralInRange(0, model.EqBankCount());  // one past the end too
            const bool done = model.EncodeEqSlot(j, slot);
            Check(done == (j < model.EqBankCount()), "Modify writes exactly the banks that exist");
            Check(log.events == (done ? "B" : ""), "Modify tells of its bytes only");
            if (done)
                CheckEqBanks(model, before, banksBefore, Step::ModifyEq, j);
            else
                Check(model.State() == before, "Modify of no bank changes nothing");
            CheckInvariants(model, before.image);
            continue;
        }
        case 6:
            model.SetEepromType(input.ConsumeIntegralInRange(0, 3));
            Rescan(model);
            CheckInvariants(model, model.RomImage());
            continue;
        }
        if (result != 0) {
            CheckFailedStep(model, before, log.events, fromAgcIrBox);
        } else {
            if (model.State() != before)
                Check(log.events == "CB" || log.events == "CHB", "a completed step is told once");
            CheckEqBanks(model, before, banksBefore, step, j);
        }
        CheckInvariants(model, before.image);
    }
    return 0;
}
