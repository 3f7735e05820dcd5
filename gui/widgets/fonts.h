// SPDX-License-Identifier: MIT
// The fonts of the pages and of the dump (a fixed-width face, the first one
// installed of a short list, else the system fixed font) and the app icon.
#pragma once

#include <QFont>

namespace pelmora {

QFont PageFont();
QFont DumpFont();

}  // namespace pelmora

#include <QIcon>

namespace pelmora {

// The application icon, from its PNG renders.
QIcon AppIcon();

}  // namespace pelmora
