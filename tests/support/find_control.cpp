// SPDX-License-Identifier: MIT
#include "support/find_control.h"

#include "widgets/controls.h"

namespace pelmora {

// Tries `root` first, then its descendants in the order findChildren() lists them; the first match
// wins, and a null root finds nothing.
QWidget* findControl(QWidget* root, int id)
{
    if (root == nullptr)
        return nullptr;
    if (ControlId(root) == id)
        return root;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (ControlId(child) == id)
            return child;
    }
    return nullptr;
}

}  // namespace pelmora
