// SPDX-License-Identifier: MIT
// The About box: the icon, the program's name and version, and an OK button.
#pragma once

#include <QDialog>

#include "common/user_services.h"

namespace pelmora {

class AboutDialog : public QDialog, public OwnerWindow {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
};

}  // namespace pelmora
