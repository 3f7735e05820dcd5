// A random image and a random sequence of the editing steps the pages allow.
// The model must never touch bytes past the EEPROM size, must keep the chain
// flags consistent with its counts, and every step is all-or-nothing: after a
// failed step the image and the counts are byte-identical to before and no
// observer was told (the AGC/IR box's add alone still stores the EQ bank
// index of the unchanged chain, and says so).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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
    const auto bytes = input.ConsumeBytes<std::uint8_t>(kImageBytes);
    std::copy(bytes.begin(), bytes.end(), model.RomImage().begin());
    model.ScanBankChain();

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const ChainState before = model.State();
        log.events.clear();
        int result = 0;
        bool fromAgcIrBox = false;
        switch (input.ConsumeIntegralInRange(0, 6)) {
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
            slot.SlotState = input.ConsumeIntegral<std::uint8_t>();
            slot.EqBankEnd = input.ConsumeBool();
            result = model.AddEqSlot(nullptr, slot);
            break;
        }
        case 5:
            result = model.RemoveEqSlot(nullptr, input.ConsumeIntegralInRange(0, std::max(0, model.EqBankCount() - 1)));
            break;
        case 6:
            model.SetEepromType(input.ConsumeIntegralInRange(0, 3));
            model.ScanBankChain();
            CheckInvariants(model, model.RomImage());
            continue;
        }
        if (result != 0)
            CheckFailedStep(model, before, log.events, fromAgcIrBox);
        else if (model.State() != before)
            Check(log.events == "CB" || log.events == "CHB", "a completed step is told once");
        CheckInvariants(model, before.image);
    }
    return 0;
}
