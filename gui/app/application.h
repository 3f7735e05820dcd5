// SPDX-License-Identifier: MIT
// The application object: one copy per desktop, then the main window until
// it closes.
#pragma once

#include <string>

namespace pelmora {

class Application {
public:
    Application(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    // Runs the program; a second copy ends at once, silently, with 0.
    int initInstance();

private:
    int& argc_;
    char** argv_;
};

}  // namespace pelmora
