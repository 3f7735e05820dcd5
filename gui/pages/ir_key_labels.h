// The key labels of the IR key-code dialogs. The 16-key dialog names two
// keys in its own way.
#pragma once

namespace pelmora {

inline constexpr const char* kIrKeyLabels[24] = {
    "Key0(VOLUP):", "Key1(VOLDN):", "Key2(MUTEP):", "Key3(MUTER):", "Key4(NEXT_TRACK):", "Key5(PRE_TRACK):",
    "Key6(STOP):", "Key7(PLAY_PAUSE):", "Key8(USER_KEY):", "Key9(EQ_NEXT):", "Key10(S3D):",
    "Key11(PATH_SEL_INV):", "Key12(INSEL_INV):", "Key13(KEY_RENC_IN_INV):", "Key14(GP009):", "Key15(GP008):",
    "Key16(GP007):", "Key17(GP006):", "Key18(GP005):", "Key19(GP004):", "Key20(GP003):", "Key21(GP002):",
    "Key22(GP001):", "Key23(GP000):",
};

inline const char* IrKeyLabel16(int key)
{
    switch (key) {
    case 11: return "Key11(PATH_SEL-):";
    case 13: return "Key13(kEY_RENC):";
    default: return kIrKeyLabels[key];
    }
}

}  // namespace pelmora
