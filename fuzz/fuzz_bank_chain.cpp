// A random image and a random sequence of the editing steps the pages allow.
// The model must never touch bytes past the EEPROM size and must keep the
// chain flags consistent with its counts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fuzz/quiet_services.h"
#include "image/defaults.h"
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
    fuzz::QuietServices services;
    FlakyModel model(services, input);
    model.SetEepromType(input.ConsumeIntegralInRange(-1, 4));
    const auto bytes = input.ConsumeBytes<std::uint8_t>(kImageBytes);
    std::copy(bytes.begin(), bytes.end(), model.RomImage().begin());
    model.ScanBankChain();

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const RomImageBytes before = model.RomImage();
        switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0: {
            I2cInitBank bank{};
            const auto raw = input.ConsumeBytes<std::uint8_t>(bank.size());
            std::copy(raw.begin(), raw.end(), bank.begin());
            bank[31] &= 0x7F;  // the page keeps the end flag clear
            model.AddI2cBank(nullptr, bank);
            break;
        }
        case 1:
            model.RemoveI2cBank(nullptr, input.ConsumeIntegralInRange(0, std::max(0, model.I2cBankCount() - 1)));
            break;
        case 2:
            if (!model.AgcIrBankPresent())
                model.AddAgcIrBankFromBox(nullptr);
            break;
        case 3:
            if (model.AgcIrBankPresent() && model.I2cBankCount() == 0)
                model.RemoveAgcIrBank(nullptr);
            break;
        case 4: {
            EqBank slot = DefaultEqBank;
            slot.SlotState = input.ConsumeIntegral<std::uint8_t>();
            slot.EqBankEnd = input.ConsumeBool();
            model.AddEqSlot(nullptr, slot);
            break;
        }
        case 5:
            model.RemoveEqSlot(nullptr, input.ConsumeIntegralInRange(0, std::max(0, model.EqBankCount() - 1)));
            break;
        case 6:
            model.SetEepromType(input.ConsumeIntegralInRange(0, 3));
            model.ScanBankChain();
            CheckInvariants(model, model.RomImage());
            continue;
        }
        CheckInvariants(model, before);
    }
    return 0;
}
