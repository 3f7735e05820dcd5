// SPDX-License-Identifier: MIT
#include "files/errno_text.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace pelmora {

// Turns an errno value into a short phrase: fixed words for the listed codes, the C library's text
// for the rest.
std::string ErrnoText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "no space left on the device";
    case kQuotaExceeded: return "the disk quota is used up";
    case EROFS: return "read-only file system";
    case ENOENT: return "no such file or folder";
    case ENAMETOOLONG: return "name too long";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "is a directory";
    case ELOOP: return "too many symbolic links";
    case EIO: return "input/output error";
    case EFBIG: return "file too large";
    case ENXIO: return "nothing reads it";
    case EPIPE: return "its reader went away";
    case ETXTBSY: return "the file is busy";
    // Linux's words, also where the C library says others (mingw).
    case EBUSY: return "device or resource busy";
    case EEXIST: return "file exists";
    case EINVAL: return "invalid argument";
    case ENOMEM: return "cannot allocate memory";
    default: break;
    }
    // Copied at once, since a later strerror call may overwrite its buffer.
    std::string text = std::strerror(error);
    // Only the first letter is lowered. The cast matters because tolower is undefined for a
    // negative char other than EOF.
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace pelmora
