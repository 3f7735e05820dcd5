// The numbers of the numbered controls, one namespace per window. Pages set
// them as the "controlId" property; tests find controls by them.
#pragma once

namespace pelmora::ids {

// The main window's strip above the pages.
namespace main {
enum : int {
    kPageHost = 1000, kLoadRom = 1001, kReadPid = 1020, kReadVid = 1021, kFilePath = 1022,
    kI2cSelect = 1143, kStatusBar = 3,
};
}  // namespace main

namespace generic {
enum : int {
    kI2cAddress = 1002, kSerialNumber = 1003, kProductString = 1004,
    kProductStringControl = 1005, kSerialNumberControl = 1006, kManufacturerStringControl = 1007,
    kSelectorUnit = 1008, kMicBoostControl = 1009, kMicBoostDefault = 1010,
    kPlayVolume = 1011, kRecordVolume = 1012, kMixerVolume = 1013, kGain0 = 1014, kGain1 = 1015,
    kAdcHpfR = 1016, kAdcHpfL = 1017, kManufacturerString = 1018, kUserDefineInfo = 1019,
    kPlayLabel = 1023, kRecordLabel = 1024, kMixerLabel = 1025, kGain0Label = 1026, kGain1Label = 1027,
    kEqExtendEnable = 1146, kExternalInitialEnable = 1148, kEqBankIndex = 1149,
    kVid = 1156, kPid = 1157,
};
}  // namespace generic

// EQ Gain page.
namespace eq_gain {
enum : int {
    kGain0 = 1029, kGain1 = 1030, kGain2 = 1031, kGain3 = 1032, kGain4 = 1033,  // 60Hz .. 12KHz
    kSynchronize = 1035, kEqBypass = 1036, kThreeDEnable = 1037, kThreeDLedEnable = 1038, kEqLedEnable = 1039,
    kBankList = 1048, kAdd = 1049, kRemove = 1050, kModify = 1051, kEqBankEnd = 1099,
    kGainText0 = 1150, kGainText1 = 1151, kGainText2 = 1152, kGainText3 = 1153, kGainText4 = 1154,
    kReset = 1155,
};
}  // namespace eq_gain

// I2C Initial page.
namespace i2c_initial {
}  // namespace i2c_initial

// AGC/IR Option page.
namespace agc_ir {
}  // namespace agc_ir

// AGC Setting dialog.
namespace agc_setting {
}  // namespace agc_setting

// The IR key-code dialogs.
namespace ir_keys {
}  // namespace ir_keys

// 3D Option page.
namespace three_d {
enum : int {
    kLeftAlpha = 1028, kBetaIndep = 1102, kSynchronize = 1168, kReset = 1169, kRightAlpha = 1170,
    kAlphaIndep = 1171, kAlphaInv = 1172, kBetaInv = 1173, kLeftBeta = 1174, kRightBeta = 1175, kFbm = 1176,
};
}  // namespace three_d

namespace write_rom {
enum : int { kDump = 1105, kWrite = 1106, kWriteTo = 1107, kPid = 1144, kVid = 1145 };
}  // namespace write_rom

}  // namespace pelmora::ids
