// SPDX-License-Identifier: MIT
// The window's language: the translations built into the program, chosen by
// the locale. English is the source; without a translation the texts stay
// English.
#pragma once

class QCoreApplication;
class QLocale;

namespace pelmora {

// Installs the window's translation for `locale` and Qt's own (the standard
// buttons), when there are any. Returns whether the window's own was found.
bool InstallTranslations(QCoreApplication& application, const QLocale& locale);

}  // namespace pelmora
