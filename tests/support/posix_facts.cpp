// SPDX-License-Identifier: MIT
#include "support/posix_facts.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pelmora::test {

void SetVariable(const char* name, const std::optional<std::string>& value)
{
    // An empty string still sets the variable; only nullopt removes it, which lets CliTest restore
    // one that was unset.
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

std::string UserDatabaseHome()
{
    // Asks the user database, so a changed HOME does not alter the answer.
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool GiveToUser(const std::string& path, unsigned id)
{
    // Without root, chown is not even tried.
    return ::geteuid() == 0 && ::chown(path.c_str(), id, id) == 0;
}

}  // namespace pelmora::test
