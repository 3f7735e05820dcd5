// SPDX-License-Identifier: MIT
// The key labels of the IR key-code dialogs. The 16-key dialog names two
// keys in its own way.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace pelmora {

// Supplies label text for rows of IR key codes, indexed by key number from 0 to 23. The table and
// the 16-key lookup hand out untranslated source strings, which QT_TRANSLATE_NOOP only marks for
// extraction; IrKeyText turns one into display text at run time. Both use the context "IrKeys",
// and a label marked under another context would not be found by that lookup.
inline constexpr const char* kIrKeyLabels[24] = {
    QT_TRANSLATE_NOOP("IrKeys", "Key0(VOLUP):"),      QT_TRANSLATE_NOOP("IrKeys", "Key1(VOLDN):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key2(MUTEP):"),      QT_TRANSLATE_NOOP("IrKeys", "Key3(MUTER):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key4(NEXT_TRACK):"), QT_TRANSLATE_NOOP("IrKeys", "Key5(PRE_TRACK):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key6(STOP):"),       QT_TRANSLATE_NOOP("IrKeys", "Key7(PLAY_PAUSE):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key8(USER_KEY):"),   QT_TRANSLATE_NOOP("IrKeys", "Key9(EQ_NEXT):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key10(S3D):"),       QT_TRANSLATE_NOOP("IrKeys", "Key11(PATH_SEL_INV):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key12(INSEL_INV):"), QT_TRANSLATE_NOOP("IrKeys", "Key13(KEY_RENC_IN_INV):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key14(GP009):"),     QT_TRANSLATE_NOOP("IrKeys", "Key15(GP008):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key16(GP007):"),     QT_TRANSLATE_NOOP("IrKeys", "Key17(GP006):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key18(GP005):"),     QT_TRANSLATE_NOOP("IrKeys", "Key19(GP004):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key20(GP003):"),     QT_TRANSLATE_NOOP("IrKeys", "Key21(GP002):"),
    QT_TRANSLATE_NOOP("IrKeys", "Key22(GP001):"),     QT_TRANSLATE_NOOP("IrKeys", "Key23(GP000):"),
};

// Keys 11 and 13 get their own text and the rest falls through to the shared table, so key 10
// gives "Key10(S3D):" from there. No range check is made: the key must lie in 0 to 23.
inline const char* IrKeyLabel16(int key)
{
    switch (key) {
    case 11: return QT_TRANSLATE_NOOP("IrKeys", "Key11(PATH_SEL-):");
    case 13: return QT_TRANSLATE_NOOP("IrKeys", "Key13(kEY_RENC):");
    default: return kIrKeyLabels[key];
    }
}

// A key label as the dialogs show it.
inline QString IrKeyText(const char* label) { return QCoreApplication::translate("IrKeys", label); }

}  // namespace pelmora
