// User services that answer every box with OK/Cancel and show nothing.
#pragma once

#include "common/user_services.h"

namespace pelmora::fuzz {

class QuietServices : public UserServices {
public:
    Answer MessageBox(Owner, std::string_view, Buttons buttons) override
    {
        ++boxes;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    int boxes = 0;
};

}  // namespace pelmora::fuzz
