// SPDX-License-Identifier: MIT
#include "device/report_descriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace pelmora {

namespace {

// The kernel's limits (hid-core); a descriptor beyond them never reaches hidraw.
constexpr std::uint32_t kMaxReportSizeBits = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
constexpr std::uint64_t kMaxReportBytes = 16383;
constexpr std::size_t kGlobalStackDepth = 4;

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9 };
enum GlobalTag : std::uint8_t { kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Push saves these values together and Pop restores them together. reportId stays 0 until an ID
// item sets it, so fields declared before that are counted under key 0.
struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct Item {
    std::uint8_t type;
    std::uint8_t tag;
    std::uint32_t data;  // little-endian, unsigned
};

// Walks the descriptor once. Global items change state_, which stays in force for the fields after
// them, and an Input or Output item adds its bits to the total of the report ID current at that
// point.
class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<ReportLengths> Run()
    {
        // An empty descriptor never enters the loop and gives lengths of 0, not nullopt.
        while (pos_ < bytes_.size()) {
            std::optional<Item> item = NextItem();
            if (!item || !Apply(*item))
                return std::nullopt;
        }
        return ReportLengths{Length(outputBits_), Length(inputBits_), usesReportIds_};
    }

private:
    // The next short item; long items carry no report layout and are skipped.
    std::optional<Item> NextItem()
    {
        const std::uint8_t prefix = bytes_[pos_++];
        if (prefix == kLongItemPrefix) {
            // The remaining bytes are checked before they are read or skipped, so pos_ never
            // passes the end and these unsigned subtractions cannot wrap.
            if (bytes_.size() - pos_ < 2)
                return std::nullopt;
            const std::size_t size = bytes_[pos_];
            if (bytes_.size() - pos_ - 2 < size)
                return std::nullopt;
            pos_ += 2 + size;
            // Apply accepts a local item without any effect, so one takes the place of the skipped
            // long item.
            return Item{kLocal, 0, 0};
        }
        // The low two bits code the data size, with 3 meaning 4 bytes. Prefix 0x95 gives size 1,
        // type 1 (global) and tag 9 (report count).
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (bytes_.size() - pos_ < size)
            return std::nullopt;
        // The first byte is the lowest: 0x00 0x30 becomes 0x3000, which is 12288, the largest
        // report count accepted.
        std::uint32_t data = 0;
        for (std::size_t i = 0; i < size; ++i)
            data |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += size;
        return Item{static_cast<std::uint8_t>((prefix >> 2) & 3), static_cast<std::uint8_t>(prefix >> 4), data};
    }

    bool Apply(const Item& item)
    {
        if (item.type == kGlobal)
            return ApplyGlobal(item);
        if (item.type == kMain && (item.tag == kInput || item.tag == kOutput))
            return AddField(item.tag == kInput ? inputBits_ : outputBits_);
        return true;  // collections, features, locals: no bearing on the lengths
    }

    // An out-of-range size or count is already in state_ when this returns false, but Run stops
    // there, so no field is computed from it.
    bool ApplyGlobal(const Item& item)
    {
        switch (item.tag) {
        case kReportSize:
            state_.reportSize = item.data;
            return item.data <= kMaxReportSizeBits;
        case kReportCount:
            state_.reportCount = item.data;
            return item.data <= kMaxReportCount;
        case kReportId:
            if (item.data == 0 || item.data > 0xFF)
                return false;
            state_.reportId = static_cast<std::uint8_t>(item.data);
            // This describes the whole descriptor, so a Pop that brings back report ID 0 does not
            // clear it.
            usesReportIds_ = true;
            return true;
        case kPush:
            if (depth_ == kGlobalStackDepth)
                return false;
            stack_[depth_++] = state_;
            return true;
        case kPop:
            if (depth_ == 0)
                return false;
            state_ = stack_[--depth_];
            return true;
        default:
            return true;
        }
    }

    bool AddField(std::map<std::uint8_t, std::uint64_t>& bits)
    {
        // The lookup creates the entry even when the field adds zero bits; Length relies on that
        // to tell an empty report from no report.
        std::uint64_t& total = bits[state_.reportId];
        total += std::uint64_t{state_.reportSize} * state_.reportCount;
        // Checking after each field ends the sum soon after it passes 131064 bits, long before the
        // 64-bit total could overflow.
        return total <= kMaxReportBytes * 8;
    }

    static std::size_t Length(const std::map<std::uint8_t, std::uint64_t>& bits)
    {
        // Each report is rounded up to whole bytes before comparing: 12 bits take 2 bytes and give
        // length 3, and 64 values of 8 bits give 65.
        std::uint64_t largest = 0;
        for (const auto& [id, count] : bits)
            largest = std::max(largest, (count + 7) / 8);
        // A declared report of zero bits still has its report ID byte.
        return bits.empty() ? 0 : static_cast<std::size_t>(largest) + 1;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    GlobalState state_;
    std::array<GlobalState, kGlobalStackDepth> stack_{};
    // Both the number of saved states and the index of the next free slot, from 0 to 4.
    std::size_t depth_ = 0;
    bool usesReportIds_ = false;
    std::map<std::uint8_t, std::uint64_t> inputBits_;
    std::map<std::uint8_t, std::uint64_t> outputBits_;
};

}  // namespace

std::optional<ReportLengths> ParseReportDescriptor(std::span<const std::uint8_t> descriptor)
{
    return Parser(descriptor).Run();
}

}  // namespace pelmora
