// SPDX-License-Identifier: MIT
#include "device/chip_link.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "device/chip_protocol.h"
#include "device/eeprom_words.h"

namespace pelmora {

namespace {

// Moves EEPROM words over HID through the chip's registers: a select report names a register, then
// a write report or an input report carries its value. The link remembers the last register
// selected, so repeated access to it skips the select. A transfer opens its own handle, waits for
// idle, enables transfers, then handles one word at a time by block, half and word number, with an
// idle wait after each command. The verified writes then open the device again, read back and
// compare.
constexpr const char* kOutputLengthStep = "GetDeviceOutputReportLength";
constexpr const char* kInputLengthStep = "GetDeviceInputReportLength";
constexpr const char* kSetOutputStep = "HidD_SetOutputReport";
constexpr const char* kGetInputStep = "HidD_GetInputReport";

constexpr std::size_t kMaxErrorText = 255;
constexpr std::size_t kMaxProgressText = 127;

using namespace chip;

// With the pause below, a wait times out after nine pauses, 18 ms plus the time of its ten reads.
constexpr int kIdleWaitReads = 10;
constexpr auto kStatusPause = std::chrono::milliseconds(2);
constexpr auto kFinalPause = std::chrono::milliseconds(10);

constexpr unsigned kBlockBytes = 256;
// 64 words are 128 bytes, so two halves make one 256-byte block.
constexpr unsigned kWordsPerHalf = 64;

constexpr const char* kBusyText = "I2C device is busy(timeout)!";

// Bytes 5 and on carry nothing and go out as 0.
std::vector<std::uint8_t> OutputReport(std::size_t length, std::uint8_t b2, std::uint8_t b3, std::uint8_t form)
{
    std::vector<std::uint8_t> report(length, 0);
    // Bytes 1 to 4 are set unchecked, so `length` must be at least kMinOutputReport; both register
    // functions test that first. Byte 0 stays 0, the report ID.
    report[1] = kReportTag;
    report[2] = b2;
    report[3] = b3;
    report[4] = form;
    return report;
}

// Register 0x110 goes out as 00 60 10 01 10: ID, tag, low address byte, high address byte, select
// form.
std::vector<std::uint8_t> SelectReport(std::size_t length, std::uint16_t address)
{
    return OutputReport(length, address & 0xFF, address >> 8, kSelectForm);
}

// Carries no address: the value goes to the register selected last, so a select must come before
// it whenever the register changes.
std::vector<std::uint8_t> WriteReport(std::size_t length, std::uint8_t value)
{
    return OutputReport(length, value, 0x01, kWriteForm);
}

// An unusable length with no error of its own is a protocol mismatch.
std::uint32_t LengthError(const HidDevice& device, std::size_t length)
{
    // The device's own error counts only when the length is 0. A length that is merely too short,
    // such as 3 for an output report, gives 71 whatever LastError holds.
    return length == 0 && device.LastError() != 0 ? device.LastError() : kLinkProtocolError;
}

// Whole 256-byte blocks that fit the 2048-byte buffer.
unsigned BlockCount(unsigned size) { return std::min<unsigned>(size, kImageBytes) / kBlockBytes; }

// The words of whole blocks within `size` bytes, once each, in address order.
std::vector<unsigned> SortedInRange(std::span<const unsigned> words, unsigned size)
{
    // 600 bytes hold two whole blocks, so the limit is word 256: words 0 to 255 pass. The word
    // loops index their buffers without a check and rely on this limit.
    const unsigned limit = BlockCount(size) * kBlockBytes / 2;
    std::vector<unsigned> set;
    std::copy_if(words.begin(), words.end(), std::back_inserter(set), [&](unsigned w) { return w < limit; });
    std::sort(set.begin(), set.end());
    // unique drops only equal neighbours, so the sort has to come first: 5, 3, 5 becomes 3, 5.
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Where the engine finds a word: block (register 0x110), half (0x008) and
// word number within the half (0x00B).
struct WordPosition {
    unsigned block, half;
    std::uint8_t word;
};
// Equals no block or half that PositionOf gives for a word in range, so the first word of a
// transfer sets both registers.
constexpr unsigned kNoPosition = ~0u;

// Word 200 is byte 400: block 200 / 128 = 1, half 200 / 64 % 2 = 1, word 200 % 64 = 8, and 256 +
// 128 + 16 = 400.
WordPosition PositionOf(unsigned word)
{
    return {word / (2 * kWordsPerHalf), word / kWordsPerHalf % 2, static_cast<std::uint8_t>(word % kWordsPerHalf)};
}

}  // namespace

// Only references are kept, so all four objects must outlive the link.
ChipLink::ChipLink(HidBackend& backend, UserServices& services, StatusSink& status, Sleeper& sleeper)
    : backend_(backend), services_(services), status_(status), sleeper_(sleeper)
{
}

std::unique_ptr<HidDevice> ChipLink::OpenDevice(std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    // The qualifier is needed: inside the class the bare name finds this member, not the free
    // function.
    return pelmora::OpenDevice(backend_, pid, vid, whyNot);
}

// --- registers ---------------------------------------------------------------

void ChipLink::ShowHidError(const char* step, std::uint32_t errorCode)
{
    std::string text = Format("%s Failed! \nError code: 0x%.8x", step, errorCode);
    if (text.size() > kMaxErrorText)
        text.resize(kMaxErrorText);
    services_.MessageBox(nullptr, text);
}

namespace {

// The errors a hidraw node gives once its device is unplugged, and the one
// Windows' HID calls give then.
#ifdef _WIN32
constexpr std::uint32_t kWindowsDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
#endif

bool IsGoneError(std::uint32_t errorCode)
{
#ifdef _WIN32
    if (errorCode == kWindowsDeviceNotConnected)
        return true;
#endif
    return errorCode == kLinkNoDevice || errorCode == kLinkIoError;
}

}  // namespace

ChipLink::TransferScope::TransferScope(ChipLink& link) : link_(link)
{
    link_.inTransfer_ = true;
    link_.goneInTransfer_ = false;
}

// goneInTransfer_ is left as it is, so DeviceWentAway can still be asked after the transfer; the
// next scope clears it.
ChipLink::TransferScope::~TransferScope() { link_.inTransfer_ = false; }

// Common end of a failed register step. With repeated boxes off, a pulled chip shows one box even
// though WriteWordsOn goes on through several unchecked writes before its idle wait fails.
int ChipLink::Fail(const char* step, std::uint32_t errorCode)
{
    // Once the device is gone every step fails alike: its first box says it.
    const bool saidAlready = inTransfer_ && goneInTransfer_ && !repeatGoneBoxes_;
    // Set only after saidAlready was worked out, so the failure that first reports the device gone
    // still gets its box.
    if (inTransfer_ && IsGoneError(errorCode))
        goneInTransfer_ = true;
    if (!saidAlready)
        ShowHidError(step, errorCode);
    // After a failure the chip's selection is uncertain. No register used by the transfers has
    // address 0, so their next access sends a fresh select.
    selectedRegister_ = 0;
    return 1;
}

// `value` is written only on success. The selection is kept, so polling one register costs a
// single select report and then one input report per look.
int ChipLink::ReadRegister(HidDevice& device, std::uint16_t address, std::uint8_t& value)
{
    if (selectedRegister_ != address) {
        // Stored before the select is sent; if that fails, Fail puts it back to 0.
        selectedRegister_ = address;
        const std::size_t length = device.OutputReportLength();
        if (length < kMinOutputReport)
            return Fail(kOutputLengthStep, LengthError(device, length));
        if (!device.SendOutputReport(SelectReport(length, address)))
            return Fail(kSetOutputStep, device.LastError());
    }
    const std::size_t length = device.InputReportLength();
    if (length < kMinInputReport)
        return Fail(kInputLengthStep, LengthError(device, length));
    // Byte 0 goes in as 0, the report ID being asked for.
    std::vector<std::uint8_t> report(length, 0);
    if (!device.GetInputReport(report))
        return Fail(kGetInputStep, device.LastError());
    value = report[kValueByte];
    return 0;
}

// Leaves the register selected, so the idle wait after a write to 0x00B reads its busy bit without
// another select.
int ChipLink::WriteRegister(HidDevice& device, std::uint16_t address, std::uint8_t value)
{
    const std::size_t length = device.OutputReportLength();
    if (length < kMinOutputReport)
        return Fail(kOutputLengthStep, LengthError(device, length));
    if (selectedRegister_ != address) {
        selectedRegister_ = address;
        if (!device.SendOutputReport(SelectReport(length, address)))
            return Fail(kSetOutputStep, device.LastError());
    }
    if (!device.SendOutputReport(WriteReport(length, value)))
        return Fail(kSetOutputStep, device.LastError());
    return 0;
}

int ChipLink::UpdateRegister(HidDevice& device, std::uint16_t address, std::uint8_t mask, std::uint8_t bits)
{
    std::uint8_t value = 0;
    if (ReadRegister(device, address, value) != 0)
        return 1;
    // Bits outside the mask survive: 0x04 in register 0x100 with mask and bits 0x01 becomes 0x05,
    // which keeps the EQ mode bit.
    value = static_cast<std::uint8_t>((value & ~mask) | (bits & mask));
    return WriteRegister(device, address, value) != 0 ? 2 : 0;
}

// --- EEPROM transfer -----------------------------------------------------------

// Nine looks, each followed by a pause, and a tenth read that only ends the wait.
int ChipLink::WaitI2cIdle(HidDevice& device)
{
    for (int reads = 1;; ++reads) {
        std::uint8_t status = 0;
        if (ReadRegister(device, kCommandRegister, status) != 0)
            return 1;
        // Tested before the status is looked at, so the tenth read ends in a time-out even if it
        // shows the engine idle.
        if (reads == kIdleWaitReads)
            return 2;
        // The pause comes before the busy test, so even an idle engine costs 2 ms per wait, over 2
        // s for the 1024 words of a full image.
        sleeper_.Sleep(kStatusPause);
        if ((status & kBusy) == 0)
            return 0;
    }
}

int ChipLink::WaitFailure(int wait, int hidFailureCode, int timeoutCode)
{
    // A HID failure has already been through Fail, which deals with its box; only the time-out
    // still needs one.
    if (wait != 2)
        return hidFailureCode;
    services_.MessageBox(nullptr, kBusyText);
    return timeoutCode;
}

std::unique_ptr<HidDevice> ChipLink::OpenOrComplain(std::uint16_t pid, std::uint16_t vid)
{
    std::string whyNot;
    std::unique_ptr<HidDevice> device = OpenDevice(pid, vid, &whyNot);
    if (device)
        return device;
    std::string text = "Can not open the device!";
    if (!whyNot.empty())
        text += "\n" + OpenFailureAdvice(whyNot);
    // This box does not go through Fail, so a device that will not open leaves DeviceWentAway
    // false.
    services_.MessageBox(nullptr, text);
    status_.SetStatusText("No data load!");
    return nullptr;
}

void ChipLink::ShowProgress(const char* format, unsigned byteIndex, unsigned size)
{
    // `size` must not be 0; the word loops call this only when they have a word. The last of 1024
    // words gives 2047 * 100 / 2048 = 99, and a single word gives 1 * 100 / 2 = 50, so the display
    // stops short of 100.
    const int percent = static_cast<int>(byteIndex * 100u / size);
    std::string text = Format(format, percent);
    if (text.size() > kMaxProgressText)
        text.resize(kMaxProgressText);
    status_.SetStatusText(text);
    status_.SetProgress(percent);
}

int ChipLink::StartTransfer(HidDevice& device)
{
    using enum ReadEepromCode;
    // WriteSet passes these numbers on as its own, so codes 2 to 5 must stay equal in
    // ReadEepromCode and WriteEepromCode.
    if (int wait = WaitI2cIdle(device))
        return WaitFailure(wait, ToInt(FirstWaitFailed), ToInt(FirstWaitTimeout));
    if (int update = UpdateRegister(device, kControlRegister, kTransferEnable, kTransferEnable))
        return update == 1 ? ToInt(ControlGetFailed) : ToInt(ControlSetFailed);
    return ToInt(Ok);
}

// Block and half are set only where the next word needs them, so the whole
// EEPROM goes out exactly as a block-by-block, half-by-half loop sends it.
int ChipLink::ReadWordsOn(HidDevice& device, RomImageBytes& buffer, const std::vector<unsigned>& words)
{
    using enum ReadEepromCode;
    const auto bytes = static_cast<unsigned>(words.size() * 2);
    unsigned block = kNoPosition, half = kNoPosition;
    for (unsigned k = 0; k < words.size(); ++k) {
        const WordPosition at = PositionOf(words[k]);
        if (at.block != block) {
            if (int update = UpdateRegister(device, kBlockRegister, kBlockBits, at.block))
                return update == 1 ? ToInt(BlockGetFailed) : ToInt(BlockSetFailed);
            block = at.block;
            // A new block sets the half again even if its number is unchanged: words 0 and 128
            // both lie in half 0, yet 0x008 is updated for each.
            half = kNoPosition;
        }
        if (at.half != half) {
            if (int update = UpdateRegister(device, kHalfRegister, kHalfBit, at.half))
                return update == 1 ? ToInt(HalfGetFailed) : ToInt(HalfSetFailed);
            half = at.half;
        }
        // Word 8 goes out as 0x88, the start bit plus the word number. The data registers are read
        // only after the idle wait, when the engine has fetched the word.
        if (WriteRegister(device, kCommandRegister, kReadCommand | at.word) != 0)
            return ToInt(CommandFailed);
        if (int wait = WaitI2cIdle(device))
            return WaitFailure(wait, ToInt(WaitFailed), ToInt(WaitTimeout));
        // Bytes land directly in the caller's buffer, so a transfer that fails midway leaves the
        // earlier words in it.
        if (ReadRegister(device, kDataLowRegister, buffer[words[k] * 2]) != 0)
            return ToInt(DataLowFailed);
        if (ReadRegister(device, kDataHighRegister, buffer[words[k] * 2 + 1]) != 0)
            return ToInt(DataHighFailed);
        ShowProgress("Load data from EEPROM......%d%%", k * 2 + 1, bytes);
    }
    return ToInt(Ok);
}

// The accesses whose results are not checked below are left to the next idle
// wait: a broken link fails there, and the caller's read-back finds a word
// that went wrong.
int ChipLink::WriteWordsOn(HidDevice& device, std::span<const std::uint8_t> image, const std::vector<unsigned>& words)
{
    using enum WriteEepromCode;
    const auto bytes = static_cast<unsigned>(words.size() * 2);
    unsigned block = kNoPosition, half = kNoPosition;
    for (unsigned k = 0; k < words.size(); ++k) {
        const WordPosition at = PositionOf(words[k]);
        if (at.block != block) {
            if (int update = UpdateRegister(device, kBlockRegister, kBlockBits, at.block))
                return update == 1 ? ToInt(BlockGetFailed) : ToInt(BlockSetFailed);
            block = at.block;
            half = kNoPosition;
        }
        if (at.half != half) {
            // The engine must be idle before the half changes under it.
            if (int wait = WaitI2cIdle(device))
                return WaitFailure(wait, ToInt(HalfWaitFailed), ToInt(HalfWaitTimeout));
            UpdateRegister(device, kHalfRegister, kHalfBit, at.half);
            half = at.half;
        }
        // Both data bytes must be in place before the command, since its start bit sets the engine
        // going. Word 8 is written with 0xC8.
        WriteRegister(device, kDataLowRegister, image[words[k] * 2]);
        WriteRegister(device, kDataHighRegister, image[words[k] * 2 + 1]);
        WriteRegister(device, kCommandRegister, kWriteCommand | at.word);
        if (int wait = WaitI2cIdle(device))
            return WaitFailure(wait, ToInt(WaitFailed), ToInt(WaitTimeout));
        ShowProgress("Writing data to EEPROM......%d%%", k * 2 + 1, bytes);
    }
    return ToInt(Ok);
}

int ChipLink::ReadEeprom(std::uint16_t pid, std::uint16_t vid, RomImageBytes& buffer, unsigned size)
{
    const TransferScope transfer(*this);
    std::unique_ptr<HidDevice> device = OpenOrComplain(pid, vid);
    if (!device)
        return ToInt(ReadEepromCode::NoDevice);
    // Done only once the device is open, so NoDevice leaves the buffer untouched. Bytes beyond the
    // whole blocks stay 0xFF: with a size of 600, those from 512 on.
    buffer.fill(0xFF);
    if (int code = StartTransfer(*device))
        return code;
    if (int code = ReadWordsOn(*device, buffer, AllWords(size)))
        return code;
    sleeper_.Sleep(kFinalPause);
    return ToInt(ReadEepromCode::Ok);
}

int ChipLink::WriteEeprom(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image)
{
    // The size is capped before the cast, so a huge one cannot wrap. Unlike WriteWords, an image
    // under 256 bytes still opens the device and enables transfers, though no word follows.
    return WriteSet(pid, vid, image, AllWords(static_cast<unsigned>(std::min<std::size_t>(image.size(), kImageBytes))));
}

int ChipLink::ReadWords(std::uint16_t pid, std::uint16_t vid, RomImageBytes& buffer, std::span<const unsigned> words)
{
    const std::vector<unsigned> set = SortedInRange(words, kImageBytes);
    // Returns before the scope begins, so DeviceWentAway keeps the answer of the transfer before.
    if (set.empty())
        return ToInt(ReadEepromCode::Ok);
    const TransferScope transfer(*this);
    std::unique_ptr<HidDevice> device = OpenOrComplain(pid, vid);
    if (!device)
        return ToInt(ReadEepromCode::NoDevice);
    if (int code = StartTransfer(*device))
        return code;
    if (int code = ReadWordsOn(*device, buffer, set))
        return code;
    sleeper_.Sleep(kFinalPause);
    return ToInt(ReadEepromCode::Ok);
}

int ChipLink::WriteWords(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image,
                         std::span<const unsigned> words)
{
    const std::vector<unsigned> set = SortedInRange(words, static_cast<unsigned>(image.size()));
    return set.empty() ? ToInt(WriteEepromCode::Ok) : WriteSet(pid, vid, image, set);
}

int ChipLink::WriteSet(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image,
                       const std::vector<unsigned>& words)
{
    const TransferScope transfer(*this);
    std::unique_ptr<HidDevice> device = OpenOrComplain(pid, vid);
    if (!device)
        return ToInt(WriteEepromCode::NoDevice);
    if (int code = StartTransfer(*device))
        return code;
    // Once more on purpose: writes keep the report sequence chips have always been burnt with.
    UpdateRegister(*device, kControlRegister, kTransferEnable, kTransferEnable);
    if (int code = WriteWordsOn(*device, image, words))
        return code;
    sleeper_.Sleep(kFinalPause);
    return ToInt(WriteEepromCode::Ok);
}

}  // namespace pelmora

namespace pelmora {

ChipLink::VerifiedWrite ChipLink::WriteAndVerify(std::uint16_t pid, std::uint16_t vid,
                                                 std::span<const std::uint8_t> image)
{
    VerifiedWrite result;
    result.code = WriteEeprom(pid, vid, image);
    if (result.code != 0)
        return result;
    // From here `code` is a ReadEepromCode. The caller needs this flag to tell them apart: 8 is
    // HalfWaitFailed in a write but HalfGetFailed in a read.
    result.readingBack = true;
    // Capped at 2048 so that the compare cannot run past readBack.
    const auto size = static_cast<unsigned>(std::min<std::size_t>(image.size(), kImageBytes));
    RomImageBytes readBack{};
    result.code = ReadEeprom(pid, vid, readBack, size);
    result.same = result.code == 0 && std::equal(image.begin(), image.begin() + size, readBack.begin());
    return result;
}

ChipLink::VerifiedWrite ChipLink::WriteWordsAndVerify(std::uint16_t pid, std::uint16_t vid,
                                                      std::span<const std::uint8_t> image,
                                                      std::span<const unsigned> words, VerifyScope scope)
{
    VerifiedWrite result;
    result.code = WriteWords(pid, vid, image, words);
    if (result.code != 0)
        return result;
    result.readingBack = true;
    const auto size = static_cast<unsigned>(std::min<std::size_t>(image.size(), kImageBytes));
    RomImageBytes readBack{};
    // Compares words outside `words` too, so `image` must also hold what the rest of the EEPROM is
    // expected to contain.
    if (scope == VerifyScope::WholeImage) {
        result.code = ReadEeprom(pid, vid, readBack, size);
        result.same = result.code == 0 && std::equal(image.begin(), image.begin() + size, readBack.begin());
        return result;
    }
    // ReadWords limits words only to the 2048-byte buffer; filtering by the image size here keeps
    // the compare inside `image`. With an empty set no device is opened, and all_of over nothing
    // makes `same` true.
    const std::vector<unsigned> set = SortedInRange(words, size);
    result.code = ReadWords(pid, vid, readBack, set);
    result.same = result.code == 0 && std::all_of(set.begin(), set.end(), [&](unsigned w) {
                      return readBack[2 * w] == image[2 * w] && readBack[2 * w + 1] == image[2 * w + 1];
                  });
    return result;
}

}  // namespace pelmora
