// SPDX-License-Identifier: MIT
// The Windows HID backend over a simulated machine: a table of functions in
// place of hid.dll, setupapi.dll and kernel32 that lists a few interfaces,
// serves a SimulatedChip behind the chip's, fails chosen calls with chosen
// error codes, and counts every handle, device set and preparsed data it
// hands out, so that each test can prove the backend gave them all back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <numeric>

#include "device/chip_link.h"
#include "device/chip_protocol.h"
#include "device/system_hid.h"
#include "device/windows_hid_backend.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "support/recording_services.h"
#include "support/simulated_device.h"

// Last: windows.h turns names such as MessageBox into macros.
#include "device/windows_hid_api.h"

namespace pelmora {
namespace {

using test::kPid;
using test::kVid;

// The fake accepts no other class. The last test compares this value with what the real system
// returns, so the two cannot drift apart.
constexpr GUID kHidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr DWORD kPulled = ERROR_DEVICE_NOT_CONNECTED;

// The calls a test can make fail.
enum class Call {
    // The values index calls_ and failures_, so new ones belong before Count. Count gives the
    // arrays their size and also stands for "no call" in firstFailedReport_ and in the test cases.
    ClassDevs,
    EnumInterfaces,
    InterfaceDetail,
    CreateHandle,
    Attributes,
    PreparsedData,
    Caps,
    SetOutputReport,
    GetInputReport,
    Count
};

// One entry of the simulated machine. It has to stay an aggregate, and its fields in this order,
// because the tests fill it with designated initialisers.
struct FakeInterface {
    std::wstring path;
    USHORT vid = 0, pid = 0;
    // The chip's own lengths unless a case says otherwise.
    USHORT outputLength = SimulatedHidBackend::Lengths{}.output;
    // Windows counts the report ID byte in these lengths, so they are the full size of the buffer
    // that a report call must pass.
    USHORT inputLength = SimulatedHidBackend::Lengths{}.input;
    SimulatedChip* chip = nullptr;  // none: another device, which takes reports and answers zeros
    DWORD refuseAccessWith = 0;     // opening it for reports fails with this code
    bool hid = true;                // false: a file that opens but is no HID interface
    std::wstring product = {};
    // Raised only for reports that passed the checks in ReportTarget, unlike
    // FakeHidSystem::Reports(), which counts failed attempts too. Reset() leaves it alone;
    // assigning `interfaces` anew is what replaces it.
    int reports = 0;  // reports it was sent or asked for
};

// The table holds plain function pointers without a context argument, so its functions are static
// and reach the object through current_. Opening a path yields a token that handles_ maps to an
// index into `interfaces`, and later calls look the token up. Do not reorder or replace
// `interfaces` while a handle is open, or the index will mean another device.
class FakeHidSystem {
public:
    // Only one object may live at a time: a second would take over the calls of the first, and the
    // end of either sets current_ to null.
    FakeHidSystem() { current_ = this; }
    ~FakeHidSystem() { current_ = nullptr; }
    FakeHidSystem(const FakeHidSystem&) = delete;
    FakeHidSystem& operator=(const FakeHidSystem&) = delete;

    static const WindowsHidApi& Api();

    // Call number k of `call` (0-based, from now on) fails with `error`.
    void FailCall(Call call, long k, DWORD error)
    {
        // Counts on from the calls already made. After three calls, k = 1 stores 4: call 3 still
        // works, call 4 fails and call 5 works again. A second FailCall for the same kind replaces
        // the first.
        failures_[static_cast<int>(call)] = {calls_[static_cast<int>(call)] + k, error};
    }
    // Report number k (sent and asked for counted together, from now on)
    // and every later one fail with `error`, as with a chip pulled out.
    void PullAtReport(long k, DWORD error = kPulled)
    {
        // Numbered like FailCall, but over both kinds of report. It stays in force until Reset(),
        // as a device that was pulled out does not come back by itself.
        pullAt_ = reports_ + k;
        pullError_ = error;
    }
    // Counts and failures start again; what is held stays held.
    void Reset()
    {
        // Leaves `interfaces` and the report counts in them as they are. Bad releases are kept
        // too, so that TearDown sees those of the whole test.
        std::fill(std::begin(calls_), std::end(calls_), 0);
        std::fill(std::begin(failures_), std::end(failures_), Failure{});
        reports_ = 0;
        // Turns the pull off; pullError_ may keep its old value because it is read only while
        // pullAt_ is not negative.
        pullAt_ = -1;
        firstFailedReport_ = Call::Count;
        lastError_ = 0;
        accessOpens_ = 0;
    }
    // The kind of report call that failed first, once one has.
    Call FirstFailedReport() const { return firstFailedReport_; }

    // Attempts, including those that failed, so a test can use it to find the number of a report
    // to fail.
    long Reports() const { return reports_; }
    int OpenHandles() const { return static_cast<int>(handles_.size()); }
    int OpenSets() const { return openSets_; }
    int HeldPreparsedData() const { return static_cast<int>(preparsed_.size()); }
    // Closes, frees and destroys of something that was not held, such as a second close of the
    // same handle.
    int BadReleases() const { return badReleases_; }
    int AccessOpens() const { return accessOpens_; }

    std::vector<FakeInterface> interfaces;

private:
    struct Failure {
        // Calls are numbered from 0, so -1 matches none of them.
        long at = -1;
        DWORD error = 0;
    };
    struct Handle {
        // An index and not a pointer, since `interfaces` is a vector that the tests assign to.
        std::size_t interface;
        DWORD access;
    };

    static FakeHidSystem& Current() { return *current_; }

    // Counts the call; true (and the error set) when it is to fail.
    bool Fails(Call call)
    {
        // Counts every call, failing or not, and compares the number it had before the increment:
        // the first call after a Reset is number 0.
        const int i = static_cast<int>(call);
        const long n = calls_[i]++;
        const Failure& failure = failures_[i];
        if (n != failure.at)
            return false;
        lastError_ = failure.error;
        return true;
    }
    // Returns FALSE so that a fake call can set its code and leave in one statement.
    BOOL Fail(DWORD error)
    {
        lastError_ = error;
        return FALSE;
    }
    Handle* Find(HANDLE handle)
    {
        // The pointer leads into the map and is good until that handle is closed.
        const auto found = handles_.find(handle);
        return found == handles_.end() ? nullptr : &found->second;
    }
    // A report on `handle` that needs `access`; the interface when it may go on.
    FakeInterface* ReportTarget(HANDLE handle, DWORD access, ULONG length, bool output, Call call);

    static void WINAPI GetHidGuid(LPGUID guid) { *guid = kHidClass; }
    static HDEVINFO WINAPI GetClassDevs(const GUID* guid, PCWSTR enumerator, HWND, DWORD flags);
    static BOOL WINAPI EnumInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA);
    static BOOL WINAPI InterfaceDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD,
                                       PDWORD, PSP_DEVINFO_DATA);
    static BOOL WINAPI DestroySet(HDEVINFO set);
    static HANDLE WINAPI CreateHandle(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    static BOOL WINAPI Close(HANDLE handle);
    static BOOLEAN WINAPI Attributes(HANDLE, PHIDD_ATTRIBUTES);
    static BOOLEAN WINAPI Product(HANDLE, PVOID, ULONG);
    // Fills the two string slots in the table for which the fake has no text. The listing must
    // then show an empty manufacturer and not drop the interface.
    static BOOLEAN WINAPI NoString(HANDLE, PVOID, ULONG) { return Current().Fail(ERROR_INVALID_PARAMETER); }
    static BOOLEAN WINAPI PreparsedData(HANDLE, PHIDP_PREPARSED_DATA*);
    static BOOLEAN WINAPI FreePreparsed(PHIDP_PREPARSED_DATA);
    static NTSTATUS WINAPI Caps(PHIDP_PREPARSED_DATA, PHIDP_CAPS);
    static BOOLEAN WINAPI SetOutput(HANDLE, PVOID, ULONG);
    static BOOLEAN WINAPI GetInput(HANDLE, PVOID, ULONG);
    // The fake's own value and not the thread's, so no real system call in between can disturb it.
    // Successful calls do not clear it.
    static DWORD WINAPI LastError() { return Current().lastError_; }
    static DWORD WINAPI Message(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD, va_list*);

    static inline FakeHidSystem* current_ = nullptr;

    // Indexed by Call, as is failures_. The numbering of calls starts again only with Reset().
    long calls_[static_cast<int>(Call::Count)] = {};
    Failure failures_[static_cast<int>(Call::Count)];
    long reports_ = 0;
    long pullAt_ = -1;
    DWORD pullError_ = 0;
    Call firstFailedReport_ = Call::Count;
    DWORD lastError_ = 0;
    std::map<HANDLE, Handle> handles_;
    std::map<PHIDP_PREPARSED_DATA, std::size_t> preparsed_;
    // Handles and preparsed data draw from the same counter, and no value is given out twice. A
    // token that was already released, or one passed to the wrong function, is therefore not found
    // and counts as a bad release.
    std::uintptr_t nextToken_ = 0x1000;
    int openSets_ = 0;
    int badReleases_ = 0;
    int accessOpens_ = 0;
};

const WindowsHidApi& FakeHidSystem::Api()
{
    // The initialisers are positional and must follow the order of the members in WindowsHidApi;
    // NoString appears twice on purpose. Being static, the table outlives every backend that
    // refers to it.
    static const WindowsHidApi api{
        &GetHidGuid,    &GetClassDevs, &EnumInterfaces, &InterfaceDetail, &DestroySet, &CreateHandle,
        &Close,         &Attributes,   &NoString,       &Product,         &NoString,   &PreparsedData,
        &FreePreparsed, &Caps,         &SetOutput,      &GetInput,        &LastError,  &Message,
    };
    return api;
}

// Every device set gets this one token, so openSets_ tells how many are open. It lies below the
// first value of nextToken_ and cannot be mistaken for a handle.
const auto kSet = reinterpret_cast<HDEVINFO>(std::uintptr_t{0x50});

HDEVINFO WINAPI FakeHidSystem::GetClassDevs(const GUID* guid, PCWSTR enumerator, HWND, DWORD flags)
{
    FakeHidSystem& fake = Current();
    // Only the present interfaces of the HID class are ever wanted.
    if (fake.Fails(Call::ClassDevs) || guid == nullptr || !IsEqualGUID(*guid, kHidClass) || enumerator != nullptr ||
        flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        // A failure made by FailCall has already set its code, which must stand. The default is
        // for wrong arguments when no code is set.
        if (fake.lastError_ == 0)
            fake.lastError_ = ERROR_INVALID_FLAGS;
        // SetupAPI reports this failure with INVALID_HANDLE_VALUE and not with null, so a caller
        // that tests for null would go on with a bad set.
        return INVALID_HANDLE_VALUE;
    }
    ++fake.openSets_;
    return kSet;
}

BOOL WINAPI FakeHidSystem::EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID* guid, DWORD index,
                                          PSP_DEVICE_INTERFACE_DATA data)
{
    FakeHidSystem& fake = Current();
    if (fake.Fails(Call::EnumInterfaces))
        return FALSE;
    // SetupAPI requires the caller to fill in cbSize beforehand; the fake insists on it, so
    // forgetting it fails here and not only on a real PC.
    if (set != kSet || fake.openSets_ == 0 || !IsEqualGUID(*guid, kHidClass) || data->cbSize != sizeof *data)
        return fake.Fail(ERROR_INVALID_PARAMETER);
    // The regular end of an enumeration is also a FALSE, told apart from a fault only by this
    // code.
    if (index >= fake.interfaces.size())
        return fake.Fail(ERROR_NO_MORE_ITEMS);
    // Carries the index over to InterfaceDetail, which is given this structure and no index.
    // Callers are not meant to read the field.
    data->Reserved = index;
    return TRUE;
}

// Follows the usual two steps: a call without a buffer fails but reports the size, and a second
// with a buffer of that size gets the path.
BOOL WINAPI FakeHidSystem::InterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                           PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                           PSP_DEVINFO_DATA)
{
    FakeHidSystem& fake = Current();
    if (set != kSet || data == nullptr || data->Reserved >= fake.interfaces.size())
        return fake.Fail(ERROR_INVALID_PARAMETER);
    const std::wstring& path = fake.interfaces[data->Reserved].path;
    // In bytes: the offset of the path, plus two for each character and for the closing zero. With
    // the offset at 4, a path of 10 characters needs 4 + 11 * 2 = 26.
    const DWORD needed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(wchar_t);
    if (required != nullptr)
        *required = needed;
    if (detail == nullptr || size < needed)
        return fake.Fail(ERROR_INSUFFICIENT_BUFFER);
    // Asked only after the size query has been dealt with, so k counts the calls that would fill a
    // buffer: k = 0 is the first interface's path, however many queries came before.
    if (fake.Fails(Call::InterfaceDetail))
        return FALSE;
    // cbSize must be the size of the fixed structure and not that of the larger buffer allocated
    // for it, an easy mistake with this call.
    if (detail->cbSize != sizeof *detail)
        return fake.Fail(ERROR_INVALID_USER_BUFFER);
    std::copy(path.begin(), path.end(), detail->DevicePath);
    detail->DevicePath[path.size()] = 0;
    return TRUE;
}

BOOL WINAPI FakeHidSystem::DestroySet(HDEVINFO set)
{
    FakeHidSystem& fake = Current();
    // With a single token, the count is what exposes a set destroyed twice.
    if (set != kSet || fake.openSets_ == 0) {
        ++fake.badReleases_;
        return fake.Fail(ERROR_INVALID_HANDLE);
    }
    --fake.openSets_;
    return TRUE;
}

HANDLE WINAPI FakeHidSystem::CreateHandle(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                                          DWORD disposition, DWORD, HANDLE)
{
    FakeHidSystem& fake = Current();
    // Counted before anything can fail, so an attempt that is refused shows as well. Opening with
    // access 0 is not counted.
    if (access != 0)
        ++fake.accessOpens_;
    if (fake.Fails(Call::CreateHandle))
        return INVALID_HANDLE_VALUE;
    // The comparison is exact, including upper and lower case, so the backend has to pass the path
    // on as it was listed.
    const auto found = std::find_if(fake.interfaces.begin(), fake.interfaces.end(),
                                    [&](const FakeInterface& i) { return i.path == path; });
    if (found == fake.interfaces.end() || disposition != OPEN_EXISTING) {
        fake.lastError_ = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // Another program holds every HID device open for both: sharing less fails.
    if (share != (FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        fake.lastError_ = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    // An open with access 0 gets through even when the device is held. That is how Windows lets a
    // program read the IDs of a device it may not use, and the listing of refused interfaces rests
    // on it.
    if (access != 0 && found->refuseAccessWith != 0) {
        fake.lastError_ = found->refuseAccessWith;
        return INVALID_HANDLE_VALUE;
    }
    const auto handle = reinterpret_cast<HANDLE>(fake.nextToken_++);
    // Remembers the access that was asked for, because ReportTarget checks each report against it.
    fake.handles_[handle] = {static_cast<std::size_t>(found - fake.interfaces.begin()), access};
    return handle;
}

BOOL WINAPI FakeHidSystem::Close(HANDLE handle)
{
    FakeHidSystem& fake = Current();
    // Nothing erased means the handle was never given out or was closed before; TearDown fails the
    // test for either.
    if (fake.handles_.erase(handle) == 0) {
        ++fake.badReleases_;
        return fake.Fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOLEAN WINAPI FakeHidSystem::Attributes(HANDLE handle, PHIDD_ATTRIBUTES attributes)
{
    FakeHidSystem& fake = Current();
    if (fake.Fails(Call::Attributes))
        return FALSE;
    const Handle* open = fake.Find(handle);
    if (open == nullptr)
        return fake.Fail(ERROR_INVALID_HANDLE);
    const FakeInterface& i = fake.interfaces[open->interface];
    // The file opened like any other, and only this call tells that it is no HID device. OpenPath
    // must turn it into "is not a HID interface".
    if (!i.hid)
        return fake.Fail(ERROR_INVALID_FUNCTION);
    attributes->Size = sizeof *attributes;
    attributes->VendorID = i.vid;
    attributes->ProductID = i.pid;
    attributes->VersionNumber = 0x0100;
    return TRUE;
}

BOOLEAN WINAPI FakeHidSystem::Product(HANDLE handle, PVOID buffer, ULONG bytes)
{
    FakeHidSystem& fake = Current();
    const Handle* open = fake.Find(handle);
    if (open == nullptr)
        return fake.Fail(ERROR_INVALID_HANDLE);
    const std::wstring& product = fake.interfaces[open->interface].product;
    // The size is in bytes and includes the closing zero: "USB Audio Device" has 16 characters and
    // needs 34. An interface without a product succeeds with an empty string.
    if (bytes < (product.size() + 1) * sizeof(wchar_t))
        return fake.Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, product.c_str(), (product.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOLEAN WINAPI FakeHidSystem::PreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* data)
{
    FakeHidSystem& fake = Current();
    if (fake.Fails(Call::PreparsedData))
        return FALSE;
    const Handle* open = fake.Find(handle);
    if (open == nullptr)
        return fake.Fail(ERROR_INVALID_HANDLE);
    *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(fake.nextToken_++);
    // Tied to the interface and not to the handle, so it stays usable after a close and has to be
    // freed separately.
    fake.preparsed_[*data] = open->interface;
    return TRUE;
}

BOOLEAN WINAPI FakeHidSystem::FreePreparsed(PHIDP_PREPARSED_DATA data)
{
    FakeHidSystem& fake = Current();
    if (fake.preparsed_.erase(data) == 0) {
        ++fake.badReleases_;
        return FALSE;
    }
    return TRUE;
}

// Answers with a status and not through the last error as the other calls do. A caller has to take
// its code from the return value, which the "capabilities refused" case checks.
NTSTATUS WINAPI FakeHidSystem::Caps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps)
{
    FakeHidSystem& fake = Current();
    const auto found = fake.preparsed_.find(data);
    if (fake.Fails(Call::Caps) || found == fake.preparsed_.end())
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    *caps = HIDP_CAPS{};
    caps->OutputReportByteLength = fake.interfaces[found->second].outputLength;
    caps->InputReportByteLength = fake.interfaces[found->second].inputLength;
    return HIDP_STATUS_SUCCESS;
}

// The common gate for both kinds of report: it counts, applies the planned failures, and then
// checks handle, access and length. Null means that the last error is set and the caller returns
// FALSE.
FakeInterface* FakeHidSystem::ReportTarget(HANDLE handle, DWORD access, ULONG length, bool output, Call call)
{
    const long n = reports_++;
    // Asked before the pull is considered, so that the counter of this kind moves on with every
    // report.
    bool failed = Fails(call);
    if (!failed && pullAt_ >= 0 && n >= pullAt_) {
        lastError_ = pullError_;
        failed = true;
    }
    if (failed) {
        // Keeps the first planned failure only, since the link may try further reports after it.
        // Refusals for a bad handle, access or length, further down, are not recorded.
        if (firstFailedReport_ == Call::Count)
            firstFailedReport_ = call;
        return nullptr;
    }
    const Handle* open = Find(handle);
    if (open == nullptr) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FakeInterface& i = interfaces[open->interface];
    // hid.dll takes a buffer of exactly the report's length only.
    if ((open->access & access) == 0 || length != (output ? i.outputLength : i.inputLength)) {
        Fail((open->access & access) == 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Reached only by reports that are delivered, so a test can compare this count with the total
    // to see that none was refused or went elsewhere.
    ++i.reports;
    return &i;
}

BOOLEAN WINAPI FakeHidSystem::SetOutput(HANDLE handle, PVOID buffer, ULONG length)
{
    FakeHidSystem& fake = Current();
    FakeInterface* target = fake.ReportTarget(handle, GENERIC_WRITE, length, true, Call::SetOutputReport);
    if (target == nullptr)
        return FALSE;
    const std::span<const std::uint8_t> report(static_cast<const std::uint8_t*>(buffer), length);
    // An interface without a chip accepts anything. A report that the chip itself turns down
    // becomes the general device failure, while the report still counts as delivered.
    if (target->chip != nullptr && !target->chip->HandleOutputReport(report))
        return fake.Fail(ERROR_GEN_FAILURE);
    return TRUE;
}

BOOLEAN WINAPI FakeHidSystem::GetInput(HANDLE handle, PVOID buffer, ULONG length)
{
    FakeHidSystem& fake = Current();
    FakeInterface* target = fake.ReportTarget(handle, GENERIC_READ, length, false, Call::GetInputReport);
    if (target == nullptr)
        return FALSE;
    const std::span<std::uint8_t> report(static_cast<std::uint8_t*>(buffer), length);
    // A device that is not the chip answers zeros, so the call succeeds and nothing of the
    // caller's old buffer is left in it.
    if (target->chip == nullptr)
        std::fill(report.begin(), report.end(), 0);
    else if (!target->chip->HandleInputReport(report))
        return fake.Fail(ERROR_GEN_FAILURE);
    return TRUE;
}

// The system's words for the codes the cases meet; none for the others.
DWORD WINAPI FakeHidSystem::Message(DWORD flags, LPCVOID, DWORD code, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    // The texts end with a full stop and a line break, as the system's do. The expected "Access is
    // denied (0x00000005)" therefore also checks that the backend trims them.
    static const std::map<DWORD, std::wstring> texts = {
        {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
        {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
    };
    const auto found = texts.find(code);
    // Accepts only a system message written into the caller's own buffer with room for the closing
    // zero. The 0 returned otherwise is what a code without text gives: a sharing violation must
    // read "system error 0x00000020".
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0 ||
        found == texts.end() || size <= found->second.size())
        return 0;
    std::copy(found->second.begin(), found->second.end(), buffer);
    buffer[found->second.size()] = 0;
    return static_cast<DWORD>(found->second.size());
}

// --- the machine's interfaces ------------------------------------------------

const std::wstring kMousePath = L"\\\\?\\hid#vid_046d&pid_c077#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Differs from kSecondChipPath only in the part after the second '#', as two devices of the same
// product do, so the IDs in the path cannot tell them apart.
const std::wstring kChipPath =
    L"\\\\?\\hid#vid_0c76&pid_161b&mi_03#8&2c3d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring kSecondChipPath =
    L"\\\\?\\hid#vid_0c76&pid_161b&mi_03#8&9e8f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring kSiblingPath = L"\\\\?\\hid#vid_0c76&pid_1620#8&4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Works on a copy, so the fixture's own interface stays accessible for other cases.
FakeInterface Refusing(FakeInterface i, DWORD error)
{
    i.refuseAccessWith = error;
    return i;
}

// Cuts each character to one byte, which is right only because the paths and products here are
// plain ASCII.
std::string Utf8(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// The order of the members matters: they are destroyed from the last to the first, so the link
// goes before the backend and the backend before the fake. A test's devices are locals and must be
// gone when TearDown counts what is still held.
class WindowsHidBackendTest : public ::testing::Test {
protected:
    WindowsHidBackendTest()
    {
        mouse = {.path = kMousePath,
                 .vid = 0x046D,
                 .pid = 0xC077,
                 .outputLength = 5,
                 .inputLength = 5,
                 .product = L"USB Optical Mouse"};
        chipInterface = {.path = kChipPath, .vid = kVid, .pid = kPid, .chip = &chip, .product = L"USB Audio Device"};
        sibling = {.path = kSiblingPath, .vid = kVid, .pid = 0x1620};
        // The copy takes the pointer along, so both interfaces serve the same simulated chip.
        // ReportsTo, which goes by path, is what tells them apart.
        secondChip = chipInterface;
        secondChip.path = kSecondChipPath;
    }

    void TearDown() override
    {
        EXPECT_EQ(fake.OpenHandles(), 0) << "handles left open";
        EXPECT_EQ(fake.OpenSets(), 0) << "device sets not destroyed";
        EXPECT_EQ(fake.HeldPreparsedData(), 0) << "preparsed data not freed";
        EXPECT_EQ(fake.BadReleases(), 0) << "released what was not held";
    }

    // Gives -1 for a path that is not in the list, so a mistyped path cannot pass for a device
    // that got no report.
    int ReportsTo(const std::wstring& path) const
    {
        for (const FakeInterface& i : fake.interfaces)
            if (i.path == path)
                return i.reports;
        return -1;
    }

    SimulatedChip chip{2048};
    FakeInterface mouse, chipInterface, sibling, secondChip;
    FakeHidSystem fake;
    WindowsHidBackend backend{FakeHidSystem::Api()};
    test::RecordingServices services;
    test::RecordingStatus status;
    test::RecordingSleeper sleeper;
    ChipLink link{backend, services, status, sleeper};
};

// --- opening by IDs ------------------------------------------------------------

TEST_F(WindowsHidBackendTest, OpenByIdsTakesTheFirstInterfaceOfTheChipThatOpens)
{
    // Each row has a title, the machine's interfaces, the path that must open (null for none), and
    // the reason expected. A refusal is a reason only if nothing opened: with a second chip free,
    // the text stays empty.
    const std::vector<std::tuple<const char*, std::vector<FakeInterface>, const std::wstring*, std::string>> cases = {
        {"after another vendor's device", {mouse, chipInterface}, &kChipPath, ""},
        {"past the vendor's other product", {sibling, chipInterface, mouse}, &kChipPath, ""},
        {"the first of two", {chipInterface, secondChip}, &kChipPath, ""},
        {"past one that refuses access",
         {Refusing(chipInterface, ERROR_ACCESS_DENIED), secondChip},
         &kSecondChipPath,
         ""},
        {"refusing alone",
         {mouse, Refusing(chipInterface, ERROR_ACCESS_DENIED)},
         nullptr,
         Utf8(kChipPath) + ": Access is denied (0x00000005)"},
        {"held by another program",
         {Refusing(chipInterface, ERROR_SHARING_VIOLATION)},
         nullptr,
         Utf8(kChipPath) + ": system error 0x00000020"},
        {"absent", {mouse, sibling}, nullptr, ""},
        {"nothing attached", {}, nullptr, ""},
    };
    for (const auto& [name, layout, opened, whyNot] : cases) {
        SCOPED_TRACE(name);
        fake.interfaces = layout;
        // Starts with text in it, so the check fails if OpenDevice leaves the string alone when it
        // succeeds or finds no chip.
        std::string reason = "stale";
        {
            const auto device = OpenDevice(backend, kPid, kVid, &reason);
            ASSERT_EQ(device != nullptr, opened != nullptr);
            EXPECT_EQ(reason, whyNot);
            if (device) {
                // The device does not say which interface it opened, so one blank report is sent
                // and the fake is asked where it arrived.
                EXPECT_TRUE(device->SendOutputReport(std::vector<std::uint8_t>(device->OutputReportLength(), 0)));
                EXPECT_EQ(ReportsTo(*opened), 1);
                EXPECT_EQ(fake.Reports(), 1) << "a report went elsewhere";
            }
        }
        // The inner block has ended and the device is destroyed, so an open handle here is a leak
        // of this very case and not of a later one.
        EXPECT_EQ(fake.OpenHandles(), 0);
        fake.Reset();
    }
}

// --- report lengths ----------------------------------------------------------

TEST_F(WindowsHidBackendTest, ReportLengthsComeFromTheCapabilitiesOrNameTheFailedStep)
{
    struct Case {
        const char* name;
        USHORT output, input;
        Call failing;  // Call::Count: none
        DWORD error;
        std::size_t expectOutput, expectInput;
        std::uint32_t deviceError;  // the device's code after a length of 0
        std::uint32_t boxCode;      // the code the length step's box shows
    };
    // The status is a signed number, while the device's code and the box use an unsigned one; the
    // cast keeps the bits.
    const auto invalidData = static_cast<std::uint32_t>(HIDP_STATUS_INVALID_PREPARSED_DATA);
    const Case cases[] = {
        {"the chip's", chipInterface.outputLength, chipInterface.inputLength, Call::Count, 0,
         chipInterface.outputLength, chipInterface.inputLength, 0, 0},
        {"full-speed reports", 65, 65, Call::Count, 0, 65, 65, 0, 0},
        // No code from the system: the link's own for a length it cannot use.
        {"no output report", 0, 9, Call::Count, 0, 0, 9, 0, kLinkProtocolError},
        {"preparsed data refused", 9, 9, Call::PreparsedData, ERROR_GEN_FAILURE, 0, 0, ERROR_GEN_FAILURE,
         ERROR_GEN_FAILURE},
        {"capabilities refused", 9, 9, Call::Caps, 0, 0, 0, invalidData, invalidData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        chipInterface.outputLength = c.output;
        chipInterface.inputLength = c.input;
        fake.interfaces = {mouse, chipInterface};
        // Only the first call fails, yet both lengths must be 0 and the link must still meet a 0
        // later on. That holds only if the backend asks once and keeps the outcome, since a second
        // query would succeed.
        if (c.failing != Call::Count)
            fake.FailCall(c.failing, 0, c.error);
        const auto device = OpenDevice(backend, kPid, kVid);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->OutputReportLength(), c.expectOutput);
        EXPECT_EQ(device->InputReportLength(), c.expectInput);
        if (c.expectOutput == 0) {
            // Checked only after a length of 0; with a usable length the code has no meaning here.
            EXPECT_EQ(device->LastError(), c.deviceError);
        }
        // The link names the step and shows the code.
        services.boxes.clear();
        const int result = link.WriteRegister(*device, chip::kControlRegister, chip::kTransferEnable);
        if (c.expectOutput == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(services.Texts(), std::vector<std::string>{Format(
                                            "GetDeviceOutputReportLength Failed! \nError code: 0x%08x", c.boxCode)});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(services.Texts(), std::vector<std::string>{});
        }
    }
}

// --- the EEPROM through the core's transfer --------------------------------

TEST_F(WindowsHidBackendTest, A24C16WrittenThroughTheBackendReadsBackTheSame)
{
    fake.interfaces = {mouse, sibling, chipInterface};
    std::vector<std::uint8_t> image(2048);
    // The values count up from 0x5A and wrap: byte 165 is 0xFF and byte 166 is 0. Neighbouring
    // bytes differ, so data shifted by one place would not compare equal.
    std::iota(image.begin(), image.end(), std::uint8_t{0x5A});
    image[0] = 0x04;  // a written image starts with the format mark; the link does not check it
    const ChipLink::VerifiedWrite result = link.WriteAndVerify(kPid, kVid, image);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.readingBack);
    EXPECT_TRUE(result.same);
    EXPECT_EQ(chip.Eeprom(), image);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{});
    // Every report went to the chip, and its log holds them all.
    EXPECT_EQ(ReportsTo(kChipPath), fake.Reports());
    EXPECT_EQ(static_cast<long>(chip.Log().size()), fake.Reports());
    EXPECT_EQ(ReportsTo(kMousePath) + ReportsTo(kSiblingPath), 0);
}

// --- failed reports ------------------------------------------------------------

std::string StepOf(Call call) { return call == Call::SetOutputReport ? "HidD_SetOutputReport" : "HidD_GetInputReport"; }

TEST_F(WindowsHidBackendTest, AFailedReportShowsTheSystemCodeOfItsStep)
{
    struct Case {
        const char* name;
        long atReport;  // of the whole verified write
        DWORD error;
        bool gone;  // the link takes it for a chip that went away
    };
    fake.interfaces = {mouse, chipInterface};
    std::vector<std::uint8_t> image(2048, 0xA5);
    // A run without faults, made to learn how many reports a whole verified write takes. The cases
    // choose their positions from it: with 400 reports, mid-write would be 101, mid-read-back 300
    // and the last 399.
    link.WriteAndVerify(kPid, kVid, image);
    const long whole = fake.Reports();
    // With only a few reports the fractions below would fall together and no longer land in
    // different phases.
    ASSERT_GT(whole, 100);
    const Case cases[] = {
        {"pulled before the first report", 0, kPulled, true},
        {"pulled mid-write", whole / 4 + 1, kPulled, true},
        {"pulled mid-read-back", whole * 3 / 4, kPulled, true},
        {"the last report failed by the device", whole - 1, ERROR_GEN_FAILURE, false},
        {"a report the driver refuses", whole / 2, ERROR_INVALID_PARAMETER, false},
    };
    // Without repeats, a chip that went away gives one box instead of one for each later step,
    // which the end of the loop checks.
    link.SetRepeatBoxesOfGoneDevice(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        services.boxes.clear();
        // Has to follow Reset(), which would switch the pull off again and also starts the count
        // that atReport refers to.
        fake.PullAtReport(c.atReport, c.error);
        const ChipLink::VerifiedWrite result = link.WriteAndVerify(kPid, kVid, image);
        EXPECT_NE(result.code, 0);
        EXPECT_FALSE(result.same);
        ASSERT_FALSE(services.boxes.empty());
        // Only the first box is compared, since other errors may be followed by more. The step in
        // it must be the kind of call that really failed, which depends on where in the transfer
        // the report fell.
        EXPECT_EQ(services.boxes.front().text,
                  Format("%s Failed! \nError code: 0x%08x", StepOf(fake.FirstFailedReport()).c_str(),
                         static_cast<unsigned>(c.error)));
        // The link must judge by the code: a device that is not connected has gone, while a
        // general failure or a refused parameter has not, even though every later report fails in
        // all the cases.
        EXPECT_EQ(link.DeviceWentAway(), c.gone);
        if (c.gone) {
            EXPECT_EQ(services.boxes.size(), 1u) << "one box for a chip that went away";
        }
    }
}

// --- listing -------------------------------------------------------------------

TEST_F(WindowsHidBackendTest, EnumerateListsTheInterfacesWithTheirIdsAndAccess)
{
    // A chip that another program holds must still be listed with its IDs and product, which needs
    // an open without access besides the one that tests for it.
    const FakeInterface held = Refusing(secondChip, ERROR_ACCESS_DENIED);
    fake.interfaces = {mouse, chipInterface, sibling, held};
    const auto all = backend.Enumerate(0, 0);
    ASSERT_EQ(all.size(), fake.interfaces.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const FakeInterface& listed = fake.interfaces[i];
        EXPECT_EQ(all[i].node, Utf8(listed.path));
        EXPECT_EQ(all[i].vid, listed.vid);
        EXPECT_EQ(all[i].pid, listed.pid);
        EXPECT_EQ(all[i].product, Utf8(listed.product));
        EXPECT_EQ(all[i].manufacturer, "");
        EXPECT_EQ(all[i].accessible, listed.refuseAccessWith == 0);
        EXPECT_EQ(all[i].whyNot,
                  listed.refuseAccessWith == 0 ? "" : Utf8(listed.path) + ": Access is denied (0x00000005)");
    }
    // A 0 stands for any ID. The vendor alone matches three interfaces, with the sibling between
    // the two chips; adding the product leaves two.
    const auto vendor = backend.Enumerate(kVid, 0);
    ASSERT_EQ(vendor.size(), 3u);
    EXPECT_EQ(vendor[1].node, Utf8(kSiblingPath));
    const auto chips = backend.Enumerate(kVid, kPid);
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[1].node, Utf8(kSecondChipPath));
}

TEST_F(WindowsHidBackendTest, TheChipWatchListingAsksNoAccessAndSendsNoReport)
{
    const FakeInterface held = Refusing(secondChip, ERROR_ACCESS_DENIED);
    fake.interfaces = {mouse, chipInterface, sibling, held};
    // The held chip is in the list like the free one, because its IDs are read without asking for
    // access.
    EXPECT_EQ(ListWindowsHidInterfaces(FakeHidSystem::Api(), kVid, kPid),
              (std::vector<std::string>{Utf8(kChipPath), Utf8(kSecondChipPath)}));
    EXPECT_EQ(ListWindowsHidInterfaces(FakeHidSystem::Api(), 0x046D, 0), (std::vector<std::string>{Utf8(kMousePath)}));
    // Refused attempts are counted too, so 0 means that the listing did not even try to open a
    // device for reports.
    EXPECT_EQ(fake.AccessOpens(), 0);
    EXPECT_EQ(fake.Reports(), 0);
    fake.interfaces.clear();
    EXPECT_EQ(ListWindowsHidInterfaces(FakeHidSystem::Api(), kVid, kPid), std::vector<std::string>{});
}

// --- the system's calls failing --------------------------------------------------

TEST_F(WindowsHidBackendTest, AFailingSetupCallLosesOnlyWhatItConcerns)
{
    // `k` picks which call of the kind fails, counted from 0, and `listed` is what must remain
    // with two chips attached.
    struct Case {
        const char* name;
        Call failing;
        long k;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"no device set", Call::ClassDevs, 0, {}},
        {"enumeration broken off", Call::EnumInterfaces, 1, {Utf8(kChipPath)}},
        {"the first detail unreadable", Call::InterfaceDetail, 0, {Utf8(kSecondChipPath)}},
        {"the first will not open", Call::CreateHandle, 0, {Utf8(kSecondChipPath)}},
        {"the second's attributes unreadable", Call::Attributes, 1, {Utf8(kChipPath)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        fake.interfaces = {chipInterface, secondChip};
        fake.FailCall(c.failing, c.k, ERROR_GEN_FAILURE);
        EXPECT_EQ(ListWindowsHidInterfaces(FakeHidSystem::Api(), kVid, kPid), c.listed);
        // Opening by IDs passes over the same interfaces.
        fake.Reset();
        // Planned a second time because the listing has used up the first failure, and the
        // numbering has to start at 0 for the opening as well.
        fake.FailCall(c.failing, c.k, ERROR_GEN_FAILURE);
        std::string whyNot;
        const auto device = OpenDevice(backend, kPid, kVid, &whyNot);
        EXPECT_EQ(device != nullptr, !c.listed.empty());
        // No reason is given although a call failed: an interface whose IDs could not be read is
        // not known to be the chip, so there is no refusal to report.
        EXPECT_EQ(whyNot, "");
        if (device) {
            ASSERT_TRUE(device->SendOutputReport(std::vector<std::uint8_t>(device->OutputReportLength(), 0)));
            // The interface that opens must be the first one the listing kept; the report shows
            // which of the two it was.
            EXPECT_EQ(fake.interfaces[c.listed.front() == Utf8(kChipPath) ? 0 : 1].reports, 1);
        }
    }
}

// --- opening by path -----------------------------------------------------------

TEST_F(WindowsHidBackendTest, OpenPathOpensThatInterfaceOrSaysWhyNot)
{
    // Opens like a device but answers no HID call, as when a user gives the path of an image file
    // in place of a device.
    FakeInterface file = {.path = L"C:\\images\\chip.bin", .hid = false};
    const FakeInterface held = Refusing(secondChip, ERROR_ACCESS_DENIED);
    fake.interfaces = {mouse, chipInterface, file, held};
    // Looks like a path of the chip but is not among the interfaces, as when a device was
    // unplugged after it was listed.
    const std::string missing = "\\\\?\\hid#vid_0c76&pid_161b#gone#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Utf8(kChipPath), ""},
        {Utf8(kMousePath), ""},
        {Utf8(file.path), Utf8(file.path) + ": is not a HID interface"},
        {Utf8(held.path), Utf8(held.path) + ": Access is denied (0x00000005)"},
        {missing, missing + ": The system cannot find the file specified (0x00000002)"},
    };
    // An empty second string means that the path must open. Any path is accepted, the mouse
    // included, because OpenPath does not look at the IDs.
    for (const auto& [node, whyNot] : cases) {
        SCOPED_TRACE(node);
        fake.Reset();
        std::string reason;
        const auto device = backend.OpenPath(node, &reason);
        EXPECT_EQ(reason, whyNot);
        ASSERT_EQ(device != nullptr, whyNot.empty());
        if (device) {
            ASSERT_TRUE(device->SendOutputReport(std::vector<std::uint8_t>(device->OutputReportLength(), 0)));
            EXPECT_EQ(fake.Reports(), 1);
        }
    }
    // Reset() keeps the counts in the interfaces, so these cover the whole loop: one report each,
    // and none that landed on the wrong device.
    EXPECT_EQ(ReportsTo(kChipPath), 1);
    EXPECT_EQ(ReportsTo(kMousePath), 1);
}

TEST_F(WindowsHidBackendTest, AListedInterfaceIsKnownWhateverTheCaseOfItsPath)
{
    fake.interfaces = {mouse, chipInterface};
    std::string upper = Utf8(kChipPath);
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char may have.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    ASSERT_NE(upper, Utf8(kChipPath));
    EXPECT_EQ(WhyNotAnInterface(backend, Utf8(kChipPath)), "");
    EXPECT_EQ(WhyNotAnInterface(backend, upper), "");
    // The sibling is not attached in this test, so its path must give a reason; otherwise an
    // answer that is always empty would pass.
    EXPECT_NE(WhyNotAnInterface(backend, Utf8(kSiblingPath)), "");
}

// --- the system's own table, under wine or on a PC ----------------------------

TEST(SystemWindowsHid, TheFakesClassIsTheSystemsAndBothListingsAgree)
{
    GUID system{};
    SystemWindowsHidApi().getHidGuid(&system);
    EXPECT_TRUE(IsEqualGUID(system, kHidClass));
    // What the programs' backend enumerates, the chip watch's listing lists.
    const auto backend = MakeSystemHidBackend();
    std::vector<std::string> enumerated;
    for (const HidInterfaceInfo& info : backend->Enumerate(0, 0))
        enumerated.push_back(info.node);
    // Compares the order as well as the paths, so both listings have to walk the interfaces in the
    // same way.
    EXPECT_EQ(ListWindowsHidInterfaces(SystemWindowsHidApi(), 0, 0), enumerated);
    std::string whyNot;
    // IDs that no attached device is expected to have. An absent chip gives a null device and an
    // empty reason, the same as with the fake.
    EXPECT_EQ(OpenDevice(*backend, 0xFFFE, 0xFFFE, &whyNot), nullptr);
    EXPECT_EQ(whyNot, "");
}

}  // namespace
}  // namespace pelmora
