// SPDX-License-Identifier: MIT
#include "files/same_file.h"

#include <sys/stat.h>

namespace pelmora {

namespace {

// stat follows every link, so a symbolic link and /proc/self/fd/N lead
// to the file itself; a hard link is the same inode by definition.
bool RegularFileAt(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return RegularFileAt(a, first) && RegularFileAt(b, second) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace pelmora
