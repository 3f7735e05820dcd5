// SPDX-License-Identifier: MIT
#include "production/client_library.h"

namespace pelmora::production {

// Builds the message for a library that cannot be used. A null `package` means the library comes
// with the program, so the advice is to reinstall.
std::string ClientLibraryProblem(const ClientLibrary& library, const std::string& why)
{
    const std::string remedy = library.package != nullptr
                                   ? std::string("install the package ") + library.package
                                   : std::string("it belongs in the program's folder; reinstall Pelmora");
    return std::string(library.what) + " " + library.file + " is missing or unusable; " + remedy + " (" + why + ")";
}

}  // namespace pelmora::production
