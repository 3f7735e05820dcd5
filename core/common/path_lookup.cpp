// SPDX-License-Identifier: MIT
#include "common/path_lookup.h"

#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include "common/wide_text.h"
#endif

namespace pelmora {

int PathLookupError(const std::string& path)
{
#ifdef _WIN32
    struct _stat64 info {};
    return ::_wstat64(Widen(path).c_str(), &info) == 0 ? 0 : errno;
#else
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? 0 : errno;
#endif
}

}  // namespace pelmora
