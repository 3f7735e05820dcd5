// SPDX-License-Identifier: MIT
// The tests' handle on a window's controls: a control by the number it
// carries as its "controlId" property. Numbers repeat across windows, so
// look a control up under its own page or dialog.
#pragma once

#include <QWidget>

namespace pelmora {

// `root` itself or the first of its descendants with number `id`; nullptr
// when none has it.
QWidget* findControl(QWidget* root, int id);

template <typename T>
T* findControl(QWidget* root, int id)
{
    return qobject_cast<T*>(findControl(root, id));
}

}  // namespace pelmora
