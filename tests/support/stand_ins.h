// SPDX-License-Identifier: MIT
// Do-nothing stand-ins for the seams of the core: a sleeper that does not
// sleep, a status line that shows nothing and boxes that answer at once.
// Shared by tests, fuzz targets, benchmarks and the VM tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/quiet_services.h"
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

// The core's quiet services, counting the boxes they were shown.
class QuietServices : public pelmora::QuietServices {
public:
    Answer MessageBox(Owner owner, std::string_view text, Buttons buttons) override
    {
        ++boxes;
        return pelmora::QuietServices::MessageBox(owner, text, buttons);
    }

    int boxes = 0;
};

}  // namespace pelmora::test
