// SPDX-License-Identifier: MIT
#include "production/record_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/bounded_input.h"
#include "production/conninfo.h"

namespace pelmora::production {

namespace {

std::string Trimmed(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

std::vector<std::string> ContentLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
        // Trimming comes first, so that an indented # line counts as a comment, a line of blanks
        // as empty, and the CR of a CR LF file is gone.
        line = Trimmed(line);
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool CarriesPassword(const std::string& where, LibpqSource libpq)
{
    if (!IsPostgresUri(where))
        return false;
    const auto split = SplitConninfoPassword(where, libpq);
    // A URI that cannot be split counts as carrying a password, so that ReadRecordFile then judges
    // the file's owner and mode as well.
    return !split || !split->second.empty();
}

#ifdef _WIN32

// No PostgreSQL record opens in the Windows build (the loader says so), so
// a password in the file is never sent anywhere and its file's access is
// not judged here; the core's reader refuses what is no file.
Expected<std::string> ReadRecordFile(const std::string& path, LibpqSource)
{
    const BoundedInput input = ReadBoundedFile(path, kMaxRecordFileBytes);
    if (!input.ok)
        return Error{path + ": " + input.why};
    const std::vector<std::string> lines = ContentLines(input.bytes);
    if (lines.size() != 1)
        return Error{path + ": " + (lines.empty() ? "holds no record" : "holds more than one line")};
    return lines[0];
}

#else

Expected<std::string> ReadRecordFile(const std::string& path, LibpqSource libpq)
{
    // Opened once; every check is made on what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Error{path + ": " + std::strerror(errno)};
    // Zeroed, so that after a failed fstat the message below reads a mode that is no directory.
    struct stat st {};
    // O_NONBLOCK above keeps open() from waiting on a FIFO that has no writer; such a file is
    // turned away here, before a byte is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Error{path + ": " + (S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file")};
    }
    const BoundedInput input = ReadBoundedDescriptor(fd, kMaxRecordFileBytes);
    close(fd);
    if (!input.ok)
        return Error{path + ": " + input.why};
    const std::vector<std::string> lines = ContentLines(input.bytes);
    if (lines.size() != 1)
        return Error{path + ": " + (lines.empty() ? "holds no record" : "holds more than one line")};
    // Judged only after the read, since the content tells whether there is a password; st
    // describes the same open file that was read. 077 covers every group and other bit: 0600
    // passes, 0640 leaves 040 and is refused. A line without a password is taken whatever the
    // owner or mode.
    if (CarriesPassword(lines[0], libpq) && (st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error{path + ": holds a password, but " +
                     (st.st_uid != geteuid() ? std::string("belongs to another user")
                                             : "others may read it (mode " + std::string(mode) + "; chmod 600 it)")};
    }
    return lines[0];
}

#endif

}  // namespace pelmora::production
