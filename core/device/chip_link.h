// SPDX-License-Identifier: MIT
// Register access and the EEPROM transfer through the chip's HID interface.
// The register-address cache belongs to the link and nothing else: every
// handle a link opens shares it (the window's one link lives as long as the
// window), and a program that drives several chips gives each its own link.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/user_services.h"
#include "device/hid_device.h"
#include "device/sleeper.h"
#include "image/records.h"

namespace pelmora {

// The error codes that no system call gave: Linux's errno values on every
// system, so that the same failure shows the same code (mingw's EPROTO is
// 134, Linux's 71). A real system failure shows the system's own code
// (errno on Linux, GetLastError on Windows).
inline constexpr std::uint32_t kLinkProtocolError = 71;  // EPROTO: a report length the chip cannot have
inline constexpr std::uint32_t kLinkNoDevice = 19;       // ENODEV: the device went away
inline constexpr std::uint32_t kLinkIoError = 5;         // EIO

// Return codes of ReadEeprom; the status texts show them as numbers.
enum class ReadEepromCode : int {
    Ok = 0,
    NoDevice = 1,
    FirstWaitFailed = 2,
    FirstWaitTimeout = 3,
    ControlGetFailed = 4,   // register 0x100
    ControlSetFailed = 5,
    BlockGetFailed = 6,     // register 0x110
    BlockSetFailed = 7,
    HalfGetFailed = 8,      // register 0x008
    HalfSetFailed = 9,
    CommandFailed = 10,     // register 0x00B
    WaitFailed = 11,
    WaitTimeout = 12,
    DataLowFailed = 13,     // register 0x009
    DataHighFailed = 14,    // register 0x00A
};

// Return codes of WriteEeprom; the status texts show them as numbers.
enum class WriteEepromCode : int {
    Ok = 0,
    NoDevice = 1,
    FirstWaitFailed = 2,
    FirstWaitTimeout = 3,
    ControlGetFailed = 4,  // register 0x100
    ControlSetFailed = 5,
    BlockGetFailed = 6,    // register 0x110
    BlockSetFailed = 7,
    HalfWaitFailed = 8,
    HalfWaitTimeout = 9,
    WaitFailed = 10,
    WaitTimeout = 11,
    Cancelled = 12,        // Cancel at the format question (the caller's step); no device access
};

// The number a code is returned and shown as.
constexpr int ToInt(ReadEepromCode code) { return static_cast<int>(code); }
constexpr int ToInt(WriteEepromCode code) { return static_cast<int>(code); }

class ChipLink {
public:
    // Every device this link opens comes from `backend`.
    ChipLink(HidBackend& backend, UserServices& services, StatusSink& status, Sleeper& sleeper);

    // The first interface with the IDs, opened; nullptr when there is none
    // or it will not open (*whyNot then names the node and the cause).
    std::unique_ptr<HidDevice> OpenDevice(std::uint16_t pid, std::uint16_t vid, std::string* whyNot = nullptr);

    // 0 on success; 1 after the HID error box.
    int ReadRegister(HidDevice& device, std::uint16_t address, std::uint8_t& value);
    int WriteRegister(HidDevice& device, std::uint16_t address, std::uint8_t value);
    // "%s Failed! \nError code: 0x%08x" with the step's system error code.
    void ShowHidError(const char* step, std::uint32_t errorCode);

    // 0 idle, 1 HID failure, 2 time-out.
    int WaitI2cIdle(HidDevice& device);
    // Whole-EEPROM transfers; they open and close their own handle and
    // return 0 or the failure code of the step that failed (ReadEepromCode,
    // WriteEepromCode as numbers).
    int ReadEeprom(std::uint16_t pid, std::uint16_t vid, RomImageBytes& buffer, unsigned size);
    // Writes image.size() bytes (whole 256-byte blocks); it asks nothing:
    // the format question is the caller's step before it.
    int WriteEeprom(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image);

    // The same transfers for a set of words only (word w is bytes 2w and
    // 2w + 1; words beyond image.size() or the buffer are left out), in
    // address order, with the same reports, waits and codes per word and
    // progress over the words moved. ReadWords changes only the words read.
    // An empty set touches nothing and returns 0.
    int WriteWords(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image,
                   std::span<const unsigned> words);
    int ReadWords(std::uint16_t pid, std::uint16_t vid, RomImageBytes& buffer, std::span<const unsigned> words);

    // A write followed by a read-back into a buffer of its own and a compare
    // with `image`. code is WriteEeprom's, or ReadEeprom's once readingBack.
    struct VerifiedWrite {
        int code = 0;
        bool readingBack = false;
        bool same = false;
    };
    VerifiedWrite WriteAndVerify(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image);

    // What a word-set write reads back: every byte of the image, or only the
    // words written (faster, but blind to words changed behind its back).
    enum class VerifyScope { WholeImage, WrittenWords };
    // WriteWords, then the read-back of `scope` compared with `image`. An
    // empty set writes nothing and still reads back.
    VerifiedWrite WriteWordsAndVerify(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image,
                                      std::span<const unsigned> words, VerifyScope scope);

    std::uint16_t SelectedRegister() const { return selectedRegister_; }

    // A device that went away fails every later step of a transfer the same
    // way. With `repeat` off, a transfer shows the HID error box of the first
    // such failure only (the window: one box for a pulled chip, not one per
    // report it still tried). On by default: every failure its box.
    void SetRepeatBoxesOfGoneDevice(bool repeat) { repeatGoneBoxes_ = repeat; }
    // Whether a HID failure of the last transfer (ReadEeprom, WriteEeprom,
    // ReadWords, WriteWords) said the device went away: ENODEV or EIO (on
    // Windows also ERROR_DEVICE_NOT_CONNECTED).
    bool DeviceWentAway() const { return goneInTransfer_; }

private:
    // Marks the span of one transfer for the gone-device rule above.
    class TransferScope {
    public:
        explicit TransferScope(ChipLink& link);
        ~TransferScope();
        TransferScope(const TransferScope&) = delete;
        TransferScope& operator=(const TransferScope&) = delete;

    private:
        ChipLink& link_;
    };

    // 0 done; else ShowHidError has run and SelectedRegister is 0.
    int Fail(const char* step, std::uint32_t errorCode);
    // Read, put `bits` into the bits of `mask`, write back: 0 done, 1 the
    // read failed, 2 the write failed.
    int UpdateRegister(HidDevice& device, std::uint16_t address, std::uint8_t mask, std::uint8_t bits);
    // The code for a failed WaitI2cIdle; a time-out shows its box.
    int WaitFailure(int wait, int hidFailureCode, int timeoutCode);
    // OpenDevice, or the "Can not open the device!" box and "No data load!".
    std::unique_ptr<HidDevice> OpenOrComplain(std::uint16_t pid, std::uint16_t vid);
    void ShowProgress(const char* format, unsigned byteIndex, unsigned size);
    // The transfer's opening: the first idle wait and register 0x100; 0 or
    // the code (read and write number these steps alike).
    int StartTransfer(HidDevice& device);
    // The word loops of the two transfers over `words` (sorted, in range).
    int ReadWordsOn(HidDevice& device, RomImageBytes& buffer, const std::vector<unsigned>& words);
    int WriteWordsOn(HidDevice& device, std::span<const std::uint8_t> image, const std::vector<unsigned>& words);
    // Open, start and write `words` (sorted, in range), then the final pause.
    int WriteSet(std::uint16_t pid, std::uint16_t vid, std::span<const std::uint8_t> image,
                 const std::vector<unsigned>& words);

    HidBackend& backend_;
    UserServices& services_;
    StatusSink& status_;
    Sleeper& sleeper_;
    std::uint16_t selectedRegister_ = 0;
    bool repeatGoneBoxes_ = true;
    bool inTransfer_ = false;
    bool goneInTransfer_ = false;
};

}  // namespace pelmora
