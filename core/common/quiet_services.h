// SPDX-License-Identifier: MIT
// User services that show nothing and ask nothing: for a caller that says a
// reader's length warnings better itself, or has no one to show them to.
// A plain box is OK; a question is answered Cancel, so nothing goes ahead
// that nobody agreed to; every file dialog is cancelled.
#pragma once

#include "common/user_services.h"

namespace pelmora {

class QuietServices : public UserServices {
public:
    Answer MessageBox(Owner, std::string_view, Buttons buttons) override
    {
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
};

}  // namespace pelmora
