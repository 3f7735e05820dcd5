/*
 * Reads EEPROM images from binary or hex-digit files into a fixed buffer and writes them back.
 * Both readers load the whole file into memory first, so an I/O error is known before the buffer
 * changes; the hex reader then hands the text to ParseHexImage. Both writers end in ReplaceFile,
 * which builds a temporary file and renames it over the target.
 */
#include "files/image_files.h"

#include "hexfield/hex_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

namespace pelmora {

namespace {

constexpr const char* kTooLong = "File length is greater than %d bytes, read only the first %d bytes!";
constexpr const char* kTooShort = "File length is only %d bytes, the remaining %d bytes used to add 0xff";

std::optional<std::vector<char>> ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // Opening a directory read-only succeeds on POSIX, so directories are turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<char> bytes;
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            // A signal interrupted the call before any data arrived; try again.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

int HexValue(char c) { return HexDigitValue(static_cast<unsigned char>(c)); }

bool IsSpacing(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// write() may take fewer bytes than asked, so the loop advances by what was written until nothing
// is left.
bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The mode a newly created file would get, or the mode of the file replaced.
mode_t TargetMode(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    // The umask can only be read by setting it, so it is cleared and put back at once. With mask
    // 022 the result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int ReplaceFile(const std::string& path, std::string_view content)
{
    // mkstemp overwrites the X's in place, so `temp` then holds the real name for unlink and
    // rename. Staying in the target's folder keeps the rename within one directory.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return kWriteCannotCreate;
    bool ok = WriteAll(fd, content.data(), content.size());
    // mkstemp creates the file with owner-only access, so the mode is set before the file takes
    // the target's name.
    ok = ok && ::fchmod(fd, TargetMode(path)) == 0;
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even after an earlier failure; its own
    // error counts too.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return kWriteFailed;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return kWriteCannotReplace;
    }
    return kWriteOk;
}

}  // namespace

int ReadBinFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    const auto bytes = ReadWholeFile(path);
    if (!bytes)
        return 1;
    const auto length = static_cast<unsigned long long>(bytes->size());
    // Filled only after the read succeeded. With size 256 and a 200-byte file, bytes 200 to 255
    // stay 0xFF and the box reports 200 and 56.
    buffer.fill(0xFF);
    if (length > size)
        services.MessageBox(nullptr, Format(kTooLong, static_cast<int>(size), static_cast<int>(size)));
    else if (length < size)
        services.MessageBox(nullptr, Format(kTooShort, static_cast<int>(length), static_cast<int>(size - length)));
    const auto count = static_cast<std::size_t>(std::min<unsigned long long>(length, size));
    std::copy_n(bytes->begin(), count, buffer.begin());
    return 0;
}

// Returns 1 on a foreign character or an odd digit count; by then the buffer is already refilled
// and may hold the bytes parsed so far.
int ParseHexImage(std::string_view text, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    buffer.fill(0xFF);
    size = std::min<unsigned>(size, kImageBytes);
    unsigned stored = 0;
    // High digit waiting for its partner, or -1. Spacing does not reset it, so "A", a line break
    // and "5" still give 10 * 16 + 5 = 0xA5.
    int pending = -1;
    std::size_t i = 0;
    for (; i < text.size() && stored < size; ++i) {
        const char c = text[i];
        if (IsSpacing(c))
            continue;
        const int value = HexValue(c);
        if (value < 0)
            return 1;
        if (pending < 0) {
            pending = value;
        } else {
            buffer[stored++] = static_cast<std::uint8_t>(pending * 16 + value);
            pending = -1;
        }
    }
    if (stored == size) {
        // Only whether more digits follow matters; the rest is not checked.
        if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                        [](char c) { return HexValue(c) >= 0; }))
            services.MessageBox(nullptr, Format(kTooLong, static_cast<int>(size), static_cast<int>(size)));
        return 0;
    }
    // The text ended on half a byte.
    if (pending >= 0)
        return 1;
    services.MessageBox(nullptr, Format(kTooShort, static_cast<int>(stored), static_cast<int>(size - stored)));
    return 0;
}

int ReadHexFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    const auto bytes = ReadWholeFile(path);
    if (!bytes)
        return 1;
    return ParseHexImage(std::string_view(bytes->data(), bytes->size()), buffer, size, services);
}

std::string FormatHexImage(const std::uint8_t* data, unsigned size)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Four characters per byte: two digits, CR and LF.
    text.reserve(4u * size);
    for (unsigned i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
        text += "\r\n";
    }
    return text;
}

int WriteBinFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

int WriteHexFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return ReplaceFile(path, FormatHexImage(data, size));
}

}  // namespace pelmora
