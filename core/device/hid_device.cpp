// SPDX-License-Identifier: MIT
#include "device/hid_device.h"

#include <sys/stat.h>

#ifdef _WIN32
// Windows has no sockets in its file system: no mode is one.
#ifndef S_ISSOCK
#define S_ISSOCK(mode) ((void)(mode), false)
#endif
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace pelmora {

namespace {

#ifdef _WIN32
// A device path is one name whatever the case of its (ASCII) letters.
bool SameDevice(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}
constexpr const char* kInterfaceKind = "a HID interface";
#else
// Whether the two names are one device: a udev symlink names a node too.
bool SameDevice(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISCHR(first.st_mode) &&
           S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}
constexpr const char* kInterfaceKind = "a hidraw node";
#endif

const char* KindOf(unsigned mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISBLK(mode))
        return "a block device";
    return S_ISCHR(mode) ? "a character device" : "a file of another kind";
}

}  // namespace

std::string WhyNotHidrawNode(const std::string& node)
{
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0)
        return std::strerror(errno);
    return std::string("is ") + KindOf(st.st_mode) + ", not " + kInterfaceKind;
}

std::string WhyNotAnInterface(HidBackend& backend, const std::string& node)
{
    for (const HidInterfaceInfo& info : backend.Enumerate(0, 0))
        if (info.node == node || SameDevice(info.node, node))
            return {};
    return WhyNotHidrawNode(node);
}

// Passes opens on to the backend. Clearing the reason first keeps text from an earlier attempt
// from looking like a refusal when no interface matched.
std::unique_ptr<HidDevice> OpenDevice(HidBackend& backend, std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    if (whyNot != nullptr)
        whyNot->clear();
    return backend.Open(pid, vid, whyNot);
}

std::string OpenFailureHint()
{
#ifdef _WIN32
    // Windows needs no rule: a chip that refuses is held by another program.
    return "close any other program that uses the chip, then re-plug it";
#else
    return "to give your desktop user access, install the udev rule (see README) and re-plug the chip";
#endif
}

std::string OpenFailureAdvice(const std::string& whyNot)
{
    std::string hint = OpenFailureHint();
    hint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(hint[0])));
    return whyNot + ". " + hint + ".";
}

bool AccessRefused(const std::string& whyNot)
{
    const auto endsWith = [&](std::string_view reason) {
        return whyNot.size() >= reason.size() &&
               whyNot.compare(whyNot.size() - reason.size(), reason.size(), reason) == 0;
    };
    if (endsWith(std::strerror(EACCES)) || endsWith(std::strerror(EPERM)))
        return true;
#ifdef _WIN32
    // ERROR_ACCESS_DENIED, after words in any language or, without words,
    // alone.
    return endsWith("(0x00000005)") || endsWith("system error 0x00000005");
#else
    return false;
#endif
}

}  // namespace pelmora
