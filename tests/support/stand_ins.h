// SPDX-License-Identifier: MIT
// Do-nothing stand-ins for the seams of the core: a sleeper that does not
// sleep, a status line that shows nothing and boxes that answer at once.
// Shared by tests, fuzz targets, benchmarks and the VM tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/user_services.h"
#include "device/sleeper.h"

namespace pelmora::test {

class NoSleep : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds) override {}
};

class NoStatus : public StatusSink {
public:
    void SetStatusText(std::string_view) override {}
};

// OK for a plain box, Cancel for a question; every file dialog is cancelled.
// Counts the boxes it was shown.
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

}  // namespace pelmora::test
