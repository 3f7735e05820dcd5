// SPDX-License-Identifier: MIT
#include "device/hidapi_backend.h"

#include <fcntl.h>
#include <hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "device/hidraw_sysfs.h"
#include "device/report_descriptor.h"

namespace pelmora {

namespace {

// The chip's value sits in byte 2 of an input report; anything shorter
// carries no value.
constexpr int kShortestInputReport = 3;

// Callers set errno to 0 before the hidapi or file call, so a code left by an earlier call can't
// pass for this one's. When the call fails without setting errno, the fallback stands in.
std::uint32_t ErrnoOr(std::uint32_t fallback) { return errno != 0 ? static_cast<std::uint32_t>(errno) : fallback; }

// Zero lengths with error 0 mean a valid descriptor that has no report of either kind; a refused
// one gives zero lengths with EPROTO.
ReportLengths ParsedLengths(std::span<const std::uint8_t> descriptor, std::uint32_t& error)
{
    const auto lengths = ParseReportDescriptor(descriptor);
    error = lengths ? 0 : EPROTO;
    return lengths.value_or(ReportLengths{});
}

#if PELMORA_HAVE_HID_GET_REPORT_DESCRIPTOR
#ifndef HID_API_MAX_REPORT_DESCRIPTOR_SIZE
#define HID_API_MAX_REPORT_DESCRIPTOR_SIZE 4096
#endif
// hidapi asks the open handle itself; no path to a sysfs file is involved.
ReportLengths DescriptorLengths(hid_device* handle, const std::string&, std::uint32_t& error)
{
    std::vector<std::uint8_t> bytes(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
    errno = 0;
    const int got = hid_get_report_descriptor(handle, bytes.data(), bytes.size());
    if (got < 0) {
        error = ErrnoOr(EIO);
        return {};
    }
    // The buffer starts at the largest size and is filled with zeros, so it is cut to the bytes
    // received; otherwise the parser would take the zeros for descriptor items.
    bytes.resize(static_cast<std::size_t>(got));
    return ParsedLengths(bytes, error);
}
#else
// The handle is not needed here: the path alone finds the sysfs file. A path not of the form
// "/dev/hidrawN" becomes an empty string, which ends in zero lengths and ENOENT.
ReportLengths DescriptorLengths(hid_device*, const std::string& path, std::uint32_t& error)
{
    return ReadDescriptorLengths(ReportDescriptorPath(path), error);
}
#endif

// Owns the open handle from construction on and closes it once, hence no copies. A descriptor that
// can't be read doesn't stop construction; the failure shows when a length is asked for.
class HidapiDevice : public HidDevice {
public:
    HidapiDevice(hid_device* handle, const std::string& path) : handle_(handle)
    {
        // This must stay in the body. In the initialiser list it would run before lengthError_
        // gets its default 0, as that member is declared later, and the error would be lost.
        lengths_ = DescriptorLengths(handle_, path, lengthError_);
    }
    ~HidapiDevice() override { hid_close(handle_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    std::size_t OutputReportLength() override { return LengthOrError(lengths_.output); }
    std::size_t InputReportLength() override { return LengthOrError(lengths_.input); }

    bool SendOutputReport(std::span<const std::uint8_t> report) override
    {
        errno = 0;
        const int written = hid_write(handle_, report.data(), report.size());
        // A write that took fewer bytes than the report counts as failed, just as -1 does.
        if (written == static_cast<int>(report.size()))
            return true;
        lastError_ = ErrnoOr(EIO);
        return false;
    }

    bool GetInputReport(std::span<std::uint8_t> report) override
    {
        errno = 0;
        const int got = hid_get_input_report(handle_, report.data(), report.size());
        if (got >= kShortestInputReport)
            return true;
        // A negative count is a system failure and takes errno; 0, 1 or 2 bytes are an answer too
        // short to hold the value, so they give EPROTO.
        lastError_ = got < 0 ? ErrnoOr(EIO) : EPROTO;
        return false;
    }

    // A later success doesn't reset the code, so it means something only right after a call that
    // failed.
    std::uint32_t LastError() const override { return lastError_; }

private:
    // Turns a zero length into a reportable failure: the error kept from opening, or EPROTO when
    // the descriptor parsed well but has no report of this kind.
    std::size_t LengthOrError(std::size_t length)
    {
        if (length == 0)
            lastError_ = lengthError_ != 0 ? lengthError_ : EPROTO;
        return length;
    }

    hid_device* handle_;
    ReportLengths lengths_;
    // Kept apart from lastError_, which later transfers overwrite, so that a length asked for
    // again still gives its own cause.
    std::uint32_t lengthError_ = 0;
    std::uint32_t lastError_ = 0;
};

// hidapi keeps only a text; open the node ourselves to learn the cause.
std::string WhyNotOpened(const char* path, int firstErrno)
{
    int cause = firstErrno;
    // If this second open works, the earlier errno stays the cause; if it fails, its own errno
    // replaces it. With neither, EIO is used, because strerror(0) would describe a success.
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else
        cause = errno;
    if (cause == 0)
        cause = EIO;
    return std::string(path) + ": " + std::strerror(cause);
}

}  // namespace

std::string ReportDescriptorPath(const std::string& devicePath)
{
    const std::string prefix = "/dev/hidraw";
    // The rfind at position 0 tests for the prefix, and a bare "/dev/hidraw" is turned down too.
    // With the digits check below, "/dev/hidraw3/x" gives an empty string instead of a wrong sysfs
    // path.
    if (devicePath.rfind(prefix, 0) != 0 || devicePath.size() == prefix.size())
        return {};
    const std::string number = devicePath.substr(prefix.size());
    if (number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return "/sys/class/hidraw/hidraw" + number + "/device/report_descriptor";
}

ReportLengths ReadDescriptorLengths(const std::string& descriptorPath, std::uint32_t& error)
{
    // Set first, so that the empty path ReportDescriptorPath gives for other nodes returns as
    // ENOENT.
    error = ENOENT;
    if (descriptorPath.empty())
        return {};
    errno = 0;
    std::ifstream file(descriptorPath, std::ios::binary);
    if (!file) {
        error = ErrnoOr(ENOENT);
        return {};
    }
    // Reads up to the end of the file and doesn't rely on its size, which in sysfs need not match
    // the content.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        error = ErrnoOr(EIO);
        return {};
    }
    return ParsedLengths(bytes, error);
}

HidapiSession::HidapiSession() : initialised_(hid_init() == 0) {}

// Runs even if hid_init failed, as a later enumeration may have set hidapi up after all.
HidapiSession::~HidapiSession() { hid_exit(); }

DescriptorSource ReportDescriptorSource()
{
    // The same macro picks the DescriptorLengths variant above, so the two can't disagree.
    return PELMORA_HAVE_HID_GET_REPORT_DESCRIPTOR ? DescriptorSource::Hidapi : DescriptorSource::Sysfs;
}

// Tries the matching interfaces in turn until one opens, so one that refuses doesn't hide a usable
// one after it. If none opens, the first refusal is the one reported.
std::unique_ptr<HidDevice> HidapiBackend::Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    hid_device_info* devices = hid_enumerate(vid, pid);
    std::unique_ptr<HidDevice> opened;
    std::string firstFailure;
    for (hid_device_info* info = devices; info != nullptr && !opened; info = info->next) {
        // hidapi treats ID 0 as "any"; the chip is matched on both IDs exactly.
        if (info->vendor_id != vid || info->product_id != pid || info->path == nullptr)
            continue;
        errno = 0;
        if (hid_device* handle = hid_open_path(info->path))
            opened = std::make_unique<HidapiDevice>(handle, info->path);
        else if (firstFailure.empty())
            firstFailure = WhyNotOpened(info->path, errno);
    }
    // The paths used in the loop belong to this list, so it is freed after the last use of them.
    hid_free_enumeration(devices);
    // With no matching interface the text is empty, which lets the caller tell an absent chip from
    // one that refused. On success *whyNot is left as it was.
    if (!opened && whyNot != nullptr)
        *whyNot = firstFailure;
    return opened;
}

// --- by node, for programs that drive many chips -----------------------------

namespace {

// hidapi hands out wide strings; the rest of the program speaks UTF-8.
std::string Utf8(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        // wchar_t can be signed; as unsigned, a negative value becomes too large for any branch
        // below and is dropped.
        const auto c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9, for example, becomes 0xC0 | 3 = 0xC3 here, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Opens the node as the device link would, only to learn whether it can.
bool MayOpen(const std::string& node, std::string& whyNot)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    whyNot = node + ": " + std::strerror(errno);
    return false;
}

}  // namespace

// Here ID 0 may keep hidapi's meaning of "any", so there is no exact match as in Open. An
// interface this user can't open is still listed, with its cause.
std::vector<HidInterfaceInfo> HidapiBackend::Enumerate(std::uint16_t vid, std::uint16_t pid)
{
    std::vector<HidInterfaceInfo> interfaces;
    hid_device_info* devices = hid_enumerate(vid, pid);
    for (hid_device_info* info = devices; info != nullptr; info = info->next) {
        // A std::string can't be made from a null pointer, and without a node nothing could be
        // opened.
        if (info->path == nullptr)
            continue;
        HidInterfaceInfo entry;
        entry.node = info->path;
        entry.vid = info->vendor_id;
        entry.pid = info->product_id;
        entry.manufacturer = Utf8(info->manufacturer_string);
        entry.product = Utf8(info->product_string);
        entry.serial = Utf8(info->serial_number);
        entry.usbPath = UsbPathOfHidraw(entry.node);
        // Opens the node for a moment and closes it again, so listing touches the devices
        // themselves.
        entry.accessible = MayOpen(entry.node, entry.whyNot);
        interfaces.push_back(std::move(entry));
    }
    hid_free_enumeration(devices);
    return interfaces;
}

std::unique_ptr<HidDevice> HidapiBackend::OpenPath(const std::string& node, std::string* whyNot)
{
    // Threads of a gang open their chips at once; hidapi keeps its last
    // open error in one process-wide string, so opens take turns.
    static std::mutex openMutex;
    // Held until return, so it also covers the reading of the descriptor and the second open in
    // WhyNotOpened.
    const std::lock_guard lock(openMutex);
    // hidapi takes any file for a hidraw node and then crashes on it.
    if (!IsHidrawNode(node)) {
        // "/dev/null" would give "/dev/null: is a character device, not a hidraw node".
        if (whyNot != nullptr)
            *whyNot = node + ": " + WhyNotHidrawNode(node);
        return nullptr;
    }
    errno = 0;
    if (hid_device* handle = hid_open_path(node.c_str()))
        return std::make_unique<HidapiDevice>(handle, node);
    if (whyNot != nullptr)
        *whyNot = WhyNotOpened(node.c_str(), errno);
    return nullptr;
}

}  // namespace pelmora
