// Register access and the EEPROM transfer through the chip's HID interface.
// One ChipLink lives as long as the main window: it holds the register-address
// cache that all handles share.
#pragma once

#include <cstdint>
#include <functional>

#include "common/user_services.h"
#include "device/hid_device.h"
#include "device/sleeper.h"
#include "image/records.h"

namespace pelmora {

class ChipLink {
public:
    ChipLink(UserServices& services, StatusSink& status, Sleeper& sleeper);

    // 0 on success; 1 after the HID error box.
    int ReadRegister(HidDevice& device, std::uint16_t address, std::uint8_t& value);
    int WriteRegister(HidDevice& device, std::uint16_t address, std::uint8_t value);
    // "%s Failed! \nError code: 0x%08x" with the device's last error code.
    void ShowHidError(const char* step, std::uint32_t errorCode);

    // 0 idle, 1 HID failure, 2 time-out.
    int WaitI2cIdle(HidDevice& device);
    // Whole-EEPROM transfers; they open and close their own handle and
    // return 0 or the failure code of the step that failed.
    int ReadEeprom(std::uint16_t pid, std::uint16_t vid, RomImageBytes& buffer, unsigned size);
    int WriteEeprom(std::uint16_t pid, std::uint16_t vid, RomImageBytes& image, unsigned size);

    std::uint16_t SelectedRegister() const { return selectedRegister_; }

    // Called after the format question converted image bytes 0 and 1, so the
    // dump can follow.
    std::function<void()> onImageConverted;

private:
    UserServices& services_;
    StatusSink& status_;
    Sleeper& sleeper_;
    std::uint16_t selectedRegister_ = 0;
};

}  // namespace pelmora
