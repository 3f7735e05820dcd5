// SPDX-License-Identifier: MIT
#include "device/windows_hid_backend.h"

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "common/wide_text.h"
#include "common/windows_error_text.h"
#include "device/windows_hid_api.h"

namespace pelmora {

namespace {

// Generous for any device path; a larger size asked for is not believed.
constexpr DWORD kMaxDetailBytes = 64 * 1024;
// HID strings are at most 126 characters.
constexpr ULONG kStringChars = 128;

// A handle closed through the table when it goes.
class ApiHandle {
public:
    ApiHandle(const WindowsHidApi& api, HANDLE handle) : api_(api), handle_(handle) {}
    ~ApiHandle() { Reset(); }
    ApiHandle(const ApiHandle&) = delete;
    ApiHandle& operator=(const ApiHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void Reset()
    {
        if (Valid())
            api_.closeHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    const WindowsHidApi& api_;
    HANDLE handle_;
};

// "Access is denied (0x00000005)": the system's text, then the code.
std::string ErrorText(const WindowsHidApi& api, DWORD code)
{
    wchar_t text[256] = {};
    const DWORD length = api.formatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                           text, static_cast<DWORD>(std::size(text)), nullptr);
    return WindowsErrorText(code, std::wstring_view(text, length < std::size(text) ? length : 0));
}

// A query-only handle: attributes and strings, no reports. Asks no access,
// so a device that another program holds still answers.
HANDLE OpenForQuery(const WindowsHidApi& api, const std::wstring& path)
{
    return api.createFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A handle for reports. Not overlapped: every call on it is synchronous.
HANDLE OpenForReports(const WindowsHidApi& api, const std::wstring& path)
{
    return api.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
}

bool Matches(const HIDD_ATTRIBUTES& attributes, std::uint16_t vid, std::uint16_t pid)
{
    return (vid == 0 || attributes.VendorID == vid) && (pid == 0 || attributes.ProductID == pid);
}

// The device path of interface `data`; false when its detail cannot be read.
bool DevicePath(const WindowsHidApi& api, HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::wstring& path)
{
    DWORD required = 0;
    api.getDeviceInterfaceDetail(set, &data, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || required > kMaxDetailBytes)
        return false;
    // DWORDs keep the detail's alignment.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!api.getDeviceInterfaceDetail(set, &data, detail, required, nullptr, nullptr))
        return false;
    const std::size_t maxChars = (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
    std::size_t chars = 0;
    while (chars < maxChars && detail->DevicePath[chars] != 0)
        ++chars;
    path.assign(detail->DevicePath, chars);
    return chars > 0;
}

// One present interface whose IDs matched, open for queries.
struct FoundInterface {
    const std::wstring& path;
    HANDLE query;
    const HIDD_ATTRIBUTES& attributes;
};

// Calls visit for every present HID interface with the IDs (0: any), in
// enumeration order, until it returns true. An interface that does not
// answer a query has no IDs to match and is passed over.
template <typename Visit>
void ForEachInterface(const WindowsHidApi& api, std::uint16_t vid, std::uint16_t pid, Visit&& visit)
{
    GUID hidClass{};
    api.getHidGuid(&hidClass);
    const HDEVINFO set = api.getClassDevs(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!api.enumDeviceInterfaces(set, nullptr, &hidClass, index, &data))
            break;
        std::wstring path;
        if (!DevicePath(api, set, data, path))
            continue;
        const ApiHandle query(api, OpenForQuery(api, path));
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!query.Valid() || !api.getAttributes(query.Get(), &attributes) || !Matches(attributes, vid, pid))
            continue;
        if (visit(FoundInterface{path, query.Get(), attributes}))
            break;
    }
    api.destroyDeviceInfoList(set);
}

using StringQuery = decltype(&::HidD_GetProductString);

std::string HidString(StringQuery query, HANDLE handle)
{
    wchar_t text[kStringChars] = {};
    if (!query(handle, text, sizeof text - sizeof(wchar_t)))
        return {};
    std::size_t chars = 0;
    while (chars < kStringChars && text[chars] != 0)
        ++chars;
    return Narrow(std::wstring_view(text, chars));
}

class WindowsHidDevice : public HidDevice {
public:
    WindowsHidDevice(const WindowsHidApi& api, HANDLE handle) : api_(api), handle_(api, handle) { ReadLengths(); }

    std::size_t OutputReportLength() override { return LengthOrError(output_); }
    std::size_t InputReportLength() override { return LengthOrError(input_); }

    bool SendOutputReport(std::span<const std::uint8_t> report) override
    {
        if (!Fits(report.size()))
            return false;
        // The call takes a writable buffer; the caller's stays untouched.
        std::vector<std::uint8_t> buffer(report.begin(), report.end());
        return Succeeded(api_.setOutputReport(handle_.Get(), buffer.data(), static_cast<ULONG>(buffer.size())));
    }

    bool GetInputReport(std::span<std::uint8_t> report) override
    {
        return Fits(report.size()) &&
               Succeeded(api_.getInputReport(handle_.Get(), report.data(), static_cast<ULONG>(report.size())));
    }

    std::uint32_t LastError() const override { return lastError_; }

private:
    // The capabilities once per handle: they cannot change while it is open.
    void ReadLengths()
    {
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (!api_.getPreparsedData(handle_.Get(), &preparsed)) {
            lengthError_ = api_.getLastError();
            return;
        }
        HIDP_CAPS caps{};
        const NTSTATUS status = api_.getCaps(preparsed, &caps);
        api_.freePreparsedData(preparsed);
        if (status != HIDP_STATUS_SUCCESS) {
            lengthError_ = static_cast<std::uint32_t>(status);
            return;
        }
        output_ = caps.OutputReportByteLength;
        input_ = caps.InputReportByteLength;
    }

    // A length of 0 that the system gave no code for leaves the code 0:
    // the link then shows its own code for a length it cannot use.
    std::size_t LengthOrError(std::size_t length)
    {
        if (length == 0)
            lastError_ = lengthError_;
        return length;
    }

    bool Fits(std::size_t size)
    {
        if (size <= std::numeric_limits<ULONG>::max())
            return true;
        lastError_ = ERROR_INVALID_PARAMETER;
        return false;
    }

    // The error code is read at once, before any other call can change it.
    bool Succeeded(BOOLEAN ok)
    {
        if (!ok)
            lastError_ = api_.getLastError();
        return ok != 0;
    }

    const WindowsHidApi& api_;
    ApiHandle handle_;
    std::size_t output_ = 0;
    std::size_t input_ = 0;
    std::uint32_t lengthError_ = 0;
    std::uint32_t lastError_ = 0;
};

}  // namespace

WindowsHidBackend::WindowsHidBackend(const WindowsHidApi& api) : api_(api) {}

std::unique_ptr<HidDevice> WindowsHidBackend::Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    std::unique_ptr<HidDevice> opened;
    std::string firstFailure;
    // Exact IDs: 0 is the chip's ID then, not "any".
    ForEachInterface(api_, vid, pid, [&](const FoundInterface& found) {
        if (found.attributes.VendorID != vid || found.attributes.ProductID != pid)
            return false;
        const HANDLE handle = OpenForReports(api_, found.path);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = api_.getLastError();
            if (firstFailure.empty())
                firstFailure = Narrow(found.path) + ": " + ErrorText(api_, error);
            return false;
        }
        opened = std::make_unique<WindowsHidDevice>(api_, handle);
        return true;
    });
    if (!opened && whyNot != nullptr)
        *whyNot = firstFailure;
    return opened;
}

std::vector<HidInterfaceInfo> WindowsHidBackend::Enumerate(std::uint16_t vid, std::uint16_t pid)
{
    std::vector<HidInterfaceInfo> interfaces;
    ForEachInterface(api_, vid, pid, [&](const FoundInterface& found) {
        HidInterfaceInfo entry;
        entry.node = Narrow(found.path);
        entry.vid = found.attributes.VendorID;
        entry.pid = found.attributes.ProductID;
        entry.manufacturer = HidString(api_.getManufacturerString, found.query);
        entry.product = HidString(api_.getProductString, found.query);
        entry.serial = HidString(api_.getSerialNumberString, found.query);
        const ApiHandle reports(api_, OpenForReports(api_, found.path));
        entry.accessible = reports.Valid();
        if (!entry.accessible)
            entry.whyNot = entry.node + ": " + ErrorText(api_, api_.getLastError());
        interfaces.push_back(std::move(entry));
        return false;
    });
    return interfaces;
}

std::unique_ptr<HidDevice> WindowsHidBackend::OpenPath(const std::string& node, std::string* whyNot)
{
    ApiHandle handle(api_, OpenForReports(api_, Widen(node)));
    if (!handle.Valid()) {
        if (whyNot != nullptr)
            *whyNot = node + ": " + ErrorText(api_, api_.getLastError());
        return nullptr;
    }
    // Any file opens; only a HID interface has attributes.
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!api_.getAttributes(handle.Get(), &attributes)) {
        if (whyNot != nullptr)
            *whyNot = node + ": is not a HID interface";
        return nullptr;
    }
    return std::make_unique<WindowsHidDevice>(api_, handle.Release());
}

std::vector<std::string> ListWindowsHidInterfaces(const WindowsHidApi& api, std::uint16_t vid, std::uint16_t pid)
{
    std::vector<std::string> paths;
    ForEachInterface(api, vid, pid, [&](const FoundInterface& found) {
        paths.push_back(Narrow(found.path));
        return false;
    });
    return paths;
}

}  // namespace pelmora
