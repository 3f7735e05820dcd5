// SPDX-License-Identifier: MIT
// The decoded settings records of the EEPROM image. Flags are 32-bit
// integers: decoding stores 0 or 1, encoding treats any non-zero as set.
#pragma once

#include <array>
#include <cstdint>

namespace pelmora {

constexpr std::size_t kImageBytes = 2048;   // RomImage is always this long
constexpr std::size_t kHeaderBytes = 256;   // RomHeader
constexpr std::size_t kChainBlockBytes = 32;  // I2C initial bank, AGC/IR bank
constexpr std::size_t kEqSlotBytes = 16;

using RomImageBytes = std::array<std::uint8_t, kImageBytes>;
using HeaderBytes = std::array<std::uint8_t, kHeaderBytes>;
using I2cInitBank = std::array<std::uint8_t, kChainBlockBytes>;
using IrKeyCodes = std::array<std::uint8_t, 16>;

struct GenericSetting {
    std::uint8_t FormatTag = 0;
    std::uint8_t FormatType = 0;  // 4 bits
    std::int32_t ProductStringControl = 0;
    std::int32_t SerialNumberControl = 0;
    std::int32_t ManufacturerStringControl = 0;
    std::int32_t SelectorUnit = 0;
    std::int32_t MicBoostControl = 0;
    std::int32_t MicBoostDefault = 0;
    std::uint8_t PlayVolumeDefault = 0;    // 6 bits
    std::uint8_t RecordVolumeDefault = 0;  // 6 bits
    std::uint8_t MixerVolumeDefault = 0;   // 6 bits
    std::uint16_t UsbVid = 0;
    std::uint16_t UsbPid = 0;
    std::array<std::uint8_t, 6> SerialNumber{};
    std::array<std::uint8_t, 28> ProductString{};
    std::array<std::uint8_t, 28> ManufacturerString{};
    std::uint8_t I2cAddress = 0;  // 7 bits
    std::int32_t EqExtendEnable = 0;
    std::int32_t Flag8DBit1 = 0;
    std::uint8_t EqBankIndex = 0;  // 7 bits
    std::int32_t ExternalInitialEnable = 0;
    std::int32_t AdcHpfRChannel = 0;
    std::int32_t AdcHpfLChannel = 0;
    std::uint8_t MaxPowerGain0 = 0;  // 6 bits
    std::uint8_t MaxPowerGain1 = 0;  // 6 bits
    std::array<std::uint8_t, 8> UserDefineInfo{};

    bool operator==(const GenericSetting&) const = default;
};

struct ThreeDSetting {
    std::int32_t FlagA1Bit7 = 0;
    std::int32_t Fbm = 0;
    std::uint8_t LeftAlpha = 0;   // 4 bits
    std::uint8_t LeftBeta = 0;    // 4 bits
    std::uint8_t RightAlpha = 0;  // 4 bits
    std::uint8_t RightBeta = 0;   // 4 bits

    bool operator==(const ThreeDSetting&) const = default;
};

struct EqBank {
    std::array<std::uint16_t, 5> Gain{};  // 12 bits each: 60Hz, 300Hz, 1.2KHz, 3.6KHz, 12KHz
    std::int32_t EqBypass = 0;
    std::int32_t ThreeDLedEnable = 0;
    std::int32_t EqLedEnable = 0;
    std::int32_t ThreeDEnable = 0;
    std::uint8_t SlotState = 0;  // 0xFF marks an empty slot
    std::int32_t EqBankEnd = 0;

    bool operator==(const EqBank&) const = default;
};

struct AgcIrSetting {
    std::uint8_t IrGpoTogNum = 0;  // 4 bits
    std::uint8_t IrGpoNum = 0;     // 4 bits
    std::uint8_t IrCustomCode0 = 0;
    std::uint8_t IrCustomCode1 = 0;
    std::int32_t AgcSetEnable = 0;
    std::uint8_t IrMode = 0;  // 2 bits: 0, 1 or 3
    std::int32_t IrEnable = 0;
    std::uint8_t TailCode = 0;  // 7 bits, written only
    std::int32_t ChainEnd = 0;  // written only

    bool operator==(const AgcIrSetting&) const = default;
};

struct AgcSetting {
    std::int32_t AgcEnMode = 0;
    std::int32_t AgcMaxMode = 0;
    std::uint8_t AgcMax = 0;  // 6 bits
    std::int32_t AgcAdGainMode = 0;
    std::int32_t AgcAdGainBoost = 0;
    std::uint8_t AgcErr = 0;  // 6 bits
    std::uint8_t AgcVad = 0;
    std::uint8_t VadMode = 0;  // 2 bits
    std::int32_t VadMuteMode = 0;
    std::uint8_t AgcTax = 0;        // 5 bits
    std::uint16_t AgcHoldMax = 0;   // 10 bits
    std::uint8_t AgcGainMax = 0;    // 6 bits
    std::uint16_t AgcHoldMin = 0;   // 10 bits
    std::uint8_t AgcGainDef = 0;    // 6 bits
    std::uint8_t AgcActUpStep = 0;
    std::uint8_t AgcActDnStep = 0;
    std::uint8_t AgcAdcGain = 0;

    bool operator==(const AgcSetting&) const = default;
};

}  // namespace pelmora
