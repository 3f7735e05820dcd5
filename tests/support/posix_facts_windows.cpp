// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "support/posix_facts.h"

namespace pelmora::test {

void SetVariable(const char* name, const std::optional<std::string>& value)
{
    // An empty value removes the variable: Windows has no set-but-empty one.
    ::_putenv_s(name, value ? value->c_str() : "");
}

// Windows' user profile is not a user database's entry.
std::string UserDatabaseHome() { return {}; }

bool MakeFifo(const std::string&) { return false; }

bool GiveToUser(const std::string&, unsigned) { return false; }

}  // namespace pelmora::test
