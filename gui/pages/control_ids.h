// SPDX-License-Identifier: MIT
// The numbers of the numbered controls, one namespace per window. Pages set
// them as the "controlId" property; tests find controls by them.
#pragma once

#include <array>
#include <cstddef>

#include "image/field_rows.h"

namespace pelmora::ids {

// A field's control carries the number its row gives.
constexpr int Of(FieldKey key, int element = -1) { return FieldRow(key, element).controlId; }

// The numbers of an array's elements' controls, by element.
template <std::size_t N>
constexpr std::array<int, N> OfEach(FieldKey key)
{
    std::array<int, N> ids{};
    for (std::size_t i = 0; i < N; ++i)
        ids[i] = Of(key, static_cast<int>(i));
    return ids;
}

// The main window's strip above the pages.
namespace main {
enum : int {
    kPageHost = 1000, kLoadRom = 1001, kReadPid = 1020, kReadVid = 1021, kFilePath = 1022,
    kI2cSelect = 1143, kStatusBar = 3,
};
}  // namespace main

namespace generic {
enum : int {
    kI2cAddress = Of(FieldKey::I2cAddress), kSerialNumber = Of(FieldKey::SerialNumber),
    kProductString = Of(FieldKey::ProductString), kProductStringControl = Of(FieldKey::ProductStringControl),
    kSerialNumberControl = Of(FieldKey::SerialNumberControl),
    kManufacturerStringControl = Of(FieldKey::ManufacturerStringControl), kSelectorUnit = Of(FieldKey::SelectorUnit),
    kMicBoostControl = Of(FieldKey::MicBoostControl), kMicBoostDefault = Of(FieldKey::MicBoostDefault),
    kPlayVolume = Of(FieldKey::PlayVolumeDefault), kRecordVolume = Of(FieldKey::RecordVolumeDefault),
    kMixerVolume = Of(FieldKey::MixerVolumeDefault), kGain0 = Of(FieldKey::MaxPowerGain0),
    kGain1 = Of(FieldKey::MaxPowerGain1), kAdcHpfR = Of(FieldKey::AdcHpfRChannel),
    kAdcHpfL = Of(FieldKey::AdcHpfLChannel), kManufacturerString = Of(FieldKey::ManufacturerString),
    kUserDefineInfo = Of(FieldKey::UserDefineInfo), kEqExtendEnable = Of(FieldKey::EqExtendEnable),
    kExternalInitialEnable = Of(FieldKey::ExternalInitialEnable), kEqBankIndex = Of(FieldKey::EqBankIndex),
    kVid = Of(FieldKey::UsbVid), kPid = Of(FieldKey::UsbPid),
    // The value labels beside the track bars.
    kPlayLabel = 1023, kRecordLabel = 1024, kMixerLabel = 1025, kGain0Label = 1026, kGain1Label = 1027,
};
}  // namespace generic

// EQ Gain page.
namespace eq_gain {
enum : int {
    kGain0 = Of(FieldKey::Gain, 0), kGain1 = Of(FieldKey::Gain, 1), kGain2 = Of(FieldKey::Gain, 2),  // 60Hz ..
    kGain3 = Of(FieldKey::Gain, 3), kGain4 = Of(FieldKey::Gain, 4),                                   // .. 12KHz
    kSynchronize = 1035, kEqBypass = Of(FieldKey::EqBypass), kThreeDEnable = Of(FieldKey::ThreeDEnable),
    kThreeDLedEnable = Of(FieldKey::ThreeDLedEnable), kEqLedEnable = Of(FieldKey::EqLedEnable),
    kBankList = 1048, kAdd = 1049, kRemove = 1050, kModify = 1051, kEqBankEnd = Of(FieldKey::EqBankEnd),
    kGainText0 = 1150, kGainText1 = 1151, kGainText2 = 1152, kGainText3 = 1153, kGainText4 = 1154,
    kReset = 1155,
    // Our own readouts, numbered above the template's range: bar k's gain in dB.
    kGainDb0 = 2150, kGainDb1 = 2151, kGainDb2 = 2152, kGainDb3 = 2153, kGainDb4 = 2154,
};
}  // namespace eq_gain

// I2C Initial page.
namespace i2c_initial {
enum : int {
    kEndFlag = 1034, kBankList = 1040, kAdd = 1041, kRemove = 1042, kWriteCycleTime = Of(FieldKey::WriteCycleTime),
    kSlaveAddress = Of(FieldKey::SlaveAddress), kModify = 1067,
};
// Register write i of the bank: its address edit and its data edit.
inline constexpr std::array<int, 15> kRegAddr = OfEach<15>(FieldKey::InitRegAddr);
inline constexpr std::array<int, 15> kRegData = OfEach<15>(FieldKey::InitRegData);
}  // namespace i2c_initial

// AGC/IR Option page.
namespace agc_ir {
enum : int {
    kAgcSetEnable = Of(FieldKey::AgcSetEnable), kIrEnable = Of(FieldKey::IrEnable), k24Key = 1103, k16Key = 1104,
    k8Key = 1105, kAgcSetting = 1106, kMode0 = 1158, kMode1 = 1159, kMode3 = 1160,
    kGpoTogNum = Of(FieldKey::IrGpoTogNum), kGpoNum = Of(FieldKey::IrGpoNum),
    kCustomCode0 = Of(FieldKey::IrCustomCode0), kCustomCode1 = Of(FieldKey::IrCustomCode1), kBankExisted = 1167,
};
}  // namespace agc_ir

// AGC Setting dialog.
namespace agc_setting {
enum : int {
    kAgcMax = Of(FieldKey::AgcMax), kAgcErr = Of(FieldKey::AgcErr), kVadMode0 = 1110, kVadMode1 = 1111,
    kVadMuteMode = Of(FieldKey::VadMuteMode), kAgcVad = Of(FieldKey::AgcVad), kAgcTax = Of(FieldKey::AgcTax),
    kAgcGainMax = Of(FieldKey::AgcGainMax), kAgcGainDef = Of(FieldKey::AgcGainDef),
    kAgcHoldMax = Of(FieldKey::AgcHoldMax), kAgcHoldMin = Of(FieldKey::AgcHoldMin),
    kAgcActUpStep = Of(FieldKey::AgcActUpStep), kAgcActDnStep = Of(FieldKey::AgcActDnStep),
    kAgcAdcGain = Of(FieldKey::AgcAdcGain), kCancel = 1122, kAgcEnMode = Of(FieldKey::AgcEnMode),
    kAgcMaxMode = Of(FieldKey::AgcMaxMode), kAgcAdGainMode = Of(FieldKey::AgcAdGainMode),
    kAgcAdGainBoost = Of(FieldKey::AgcAdGainBoost), kOk = 1142,
};
}  // namespace agc_setting

// The IR key-code dialogs.
namespace ir_keys {
enum : int { kCancel = 1116, kMode0Ok = 1126, kMode1Ok = 1128, kMode3Ok = 1137 };
// 24 keys: Code0, the high and the low digit of Code1, by key.
inline constexpr int kMode0Code0[24] = {1162, 1163, 1165, 1166, 1167, 1168, 1169, 1170, 1171, 1172, 1173, 1174,
                                        1211, 1212, 1213, 1214, 1215, 1216, 1217, 1218, 1219, 1220, 1221, 1222};
inline constexpr int kMode0Code1High[24] = {1175, 1176, 1177, 1178, 1179, 1180, 1181, 1182,
                                            1183, 1184, 1185, 1186, 1223, 1224, 1225, 1226,
                                            1227, 1228, 1229, 1230, 1231, 1232, 1233, 1234};
inline constexpr int kMode0Code1Low[24] = {1199, 1200, 1201, 1202, 1203, 1204, 1205, 1206,
                                           1207, 1208, 1209, 1210, 1235, 1236, 1237, 1238,
                                           1239, 1240, 1241, 1242, 1243, 1244, 1245, 1246};
// 16 keys: Code0 and its complement, by key.
inline constexpr int kMode1Code0[16] = {1129, 1130, 1131, 1132, 1133, 1134, 1135, 1136,
                                        1069, 1071, 1073, 1096, 1075, 1077, 1079, 1081};
inline constexpr int kMode1Code1[16] = {1144, 1137, 1138, 1139, 1140, 1141, 1142, 1143,
                                        1070, 1072, 1074, 1097, 1076, 1078, 1080, 1082};
// 8 keys: the "Code1" (odd byte) and "Code2" (even byte) edits, by key.
inline constexpr int kMode3Code1[8] = {1051, 1053, 1055, 1057, 1059, 1061, 1063, 1065};
inline constexpr int kMode3Code2[8] = {1052, 1054, 1056, 1058, 1060, 1062, 1064, 1066};
}  // namespace ir_keys

// 3D Option page.
namespace three_d {
enum : int {
    kLeftAlpha = Of(FieldKey::LeftAlpha), kBetaIndep = 1102, kSynchronize = 1168, kReset = 1169,
    kRightAlpha = Of(FieldKey::RightAlpha), kAlphaIndep = 1171, kAlphaInv = 1172, kBetaInv = 1173,
    kLeftBeta = Of(FieldKey::LeftBeta), kRightBeta = Of(FieldKey::RightBeta), kFbm = Of(FieldKey::Fbm),
    // Our own readouts, each bar's number + 1000: the coefficient it shows.
    kLeftAlphaValue = 2028, kLeftBetaValue = 2174, kRightAlphaValue = 2170, kRightBetaValue = 2175,
};
}  // namespace three_d

namespace write_rom {
enum : int { kDump = 1105, kWrite = 1106, kWriteTo = 1107, kPid = 1144, kVid = 1145 };
}  // namespace write_rom

}  // namespace pelmora::ids
