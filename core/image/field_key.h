// SPDX-License-Identifier: MIT
// The typed name of a field: what code uses to find a field's row, where a
// user's text uses the field's name. An array's elements share one key.
#pragma once

#include <cstdint>

namespace pelmora {

enum class FieldKey : std::uint8_t {
    // header
    FormatTag, FormatType, ProductStringControl, SerialNumberControl, ManufacturerStringControl, SelectorUnit,
    MicBoostControl, MicBoostDefault, PlayVolumeDefault, RecordVolumeDefault, MixerVolumeDefault, UsbVid, UsbPid,
    SerialNumber, ProductString, ManufacturerString, I2cAddress, EqExtendEnable, Flag8DBit1, EqBankIndex,
    ExternalInitialEnable, AdcHpfRChannel, AdcHpfLChannel, MaxPowerGain0, MaxPowerGain1, UserDefineInfo,
    // three_d
    FlagA1Bit7, Fbm, LeftAlpha, LeftBeta, RightAlpha, RightBeta,
    // i2c_bank[k]
    InitRegAddr, InitRegData, WriteCycleTime, SlaveAddress,
    // agc_ir
    IrGpoTogNum, IrGpoNum, IrCustomCode0, IrCustomCode1, AgcSetEnable, IrMode, IrEnable, TailCode, ChainEnd,
    IrKeyCodes,
    // agc
    AgcEnMode, AgcMaxMode, AgcMax, AgcAdGainMode, AgcAdGainBoost, AgcErr, AgcVad, VadMode, VadMuteMode, AgcTax,
    AgcHoldMax, AgcGainMax, AgcHoldMin, AgcGainDef, AgcActUpStep, AgcActDnStep, AgcAdcGain,
    // eq_bank[j]
    Gain, EqBypass, ThreeDLedEnable, EqLedEnable, ThreeDEnable, SlotState, EqBankEnd,
    Count  // not a field: the number of keys
};

}  // namespace pelmora
