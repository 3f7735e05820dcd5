// SPDX-License-Identifier: MIT
#include "files/intel_hex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "common/quiet_services.h"
#include "common/user_services.h"
#include "common/bounded_input.h"
#include "files/file_names.h"
#include "files/image_io.h"
#include "hexfield/hex_text.h"

namespace pelmora {

namespace {

// Turns Intel HEX text into image bytes and back. For reading, SplitLines cuts the text, a
// RecordParser checks and decodes one line into a Record, and an ImageBuilder places its data at
// base plus address. The first fault ends the read and is returned with its line and column. The
// builder works on its own image, which reaches the caller's buffer only once the end-of-file
// record has been applied. Writing emits data records from address 0 up, then the end-of-file
// record.
constexpr unsigned kBytesPerRecord = 16;

enum RecordType : unsigned {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentBase = 0x02,
    kSegmentStart = 0x03,
    kLinearBase = 0x04,
    kLinearStart = 0x05,
};

// One line of the text, without its line break and trailing spacing.
struct Line {
    std::string_view text;
    std::size_t number = 0;
};

// The bytes of one record, decoded; on a fault, where and what.
struct Record {
    unsigned type = 0;
    unsigned address = 0;
    std::vector<std::uint8_t> data;
};

class RecordParser {
public:
    explicit RecordParser(Line line) : line_(line) {}

    std::optional<IntelHexFault> Parse(Record& record) const
    {
        if (line_.text.empty() || line_.text[0] != ':')
            return Fault(1, "a record starts with ':'");
        // Every byte, checksum included, as digit pairs after the colon.
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i < line_.text.size(); i += 2) {
            const int high = HexDigitValue(static_cast<unsigned char>(line_.text[i]));
            if (high < 0)
                return Fault(i + 1, Shown(line_.text[i]) + " is no hex digit");
            if (i + 1 >= line_.text.size())
                return Fault(i + 1, "the digit " + Shown(line_.text[i]) + " has no partner");
            const int low = HexDigitValue(static_cast<unsigned char>(line_.text[i + 1]));
            if (low < 0)
                return Fault(i + 2, Shown(line_.text[i + 1]) + " is no hex digit");
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        // Five bytes are the least: count, two address bytes, type and checksum. The indexing
        // below relies on it.
        if (bytes.size() < 5)
            return Fault(line_.text.size() + 1, "the record is too short (a record has at least 11 characters)");
        const std::size_t count = bytes[0];
        if (bytes.size() != count + 5)
            return Fault(2, Format("the record says %u data bytes but holds %d", static_cast<unsigned>(count),
                                   static_cast<int>(bytes.size()) - 5));
        unsigned sum = 0;
        for (const std::uint8_t b : bytes)
            sum += b;
        // All bytes, checksum included, must add up to a multiple of 256. In ":0100000041BE" the
        // first five give 0x42, and 0x100 - 0x42 is BE; the outer % 256 turns 256 into 00.
        if (sum % 256 != 0) {
            const unsigned expected = (256 - (sum - bytes.back()) % 256) % 256;
            return Fault(line_.text.size() - 1,
                         Format("checksum %02X is wrong, the record's bytes give %02X", bytes.back(), expected));
        }
        // Filled only after every check has passed; the address comes high byte first.
        record.type = bytes[3];
        record.address = bytes[1] * 256u + bytes[2];
        record.data.assign(bytes.begin() + 4, bytes.end() - 1);
        return std::nullopt;
    }

    IntelHexFault Fault(std::size_t column, std::string what) const { return {line_.number, column, std::move(what)}; }
    std::size_t LineNumber() const { return line_.number; }

    static std::string Shown(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F ? "'" + std::string(1, c) + "'" : Format("byte 0x%02x", u);
    }

private:
    Line line_;
};

// The lines are views into `text`, which must outlive them. Spacing in front of a record stays and
// later fails the ':' check in column 1.
std::vector<Line> SplitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t start = 0, number = 1;
    // <= rather than <, so that an empty text still gives one empty line: ParseIntelHex calls
    // back() on the result without checking.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        lines.push_back({line, number++});
        start = end + 1;
    }
    return lines;
}

// Applies records to a copy of the buffer, so that a fault leaves the
// caller's buffer as it was.
class ImageBuilder {
public:
    // Starting from the caller's bytes means that addresses no record covers keep their old
    // values.
    ImageBuilder(const RomImageBytes& buffer, unsigned size) : image_(buffer), size_(size) {}

    std::optional<IntelHexFault> Apply(const RecordParser& where, const Record& record)
    {
        switch (record.type) {
        case kData: return Store(where, record);
        case kSegmentBase:
        case kLinearBase:
            if (record.data.size() != 2)
                return where.Fault(2, "an extended address record holds 2 data bytes");
            // A new base replaces the former one, whichever type set it. Data bytes 00 10 give
            // 0x100 as a segment base and 0x100000 as a linear one.
            base_ = (record.data[0] * 256ul + record.data[1]) << (record.type == kSegmentBase ? 4 : 16);
            return std::nullopt;
        case kSegmentStart:
        case kLinearStart: return std::nullopt;  // where a program starts: nothing an EEPROM holds
        case kEndOfFile:
            if (!record.data.empty())
                return where.Fault(2, "the end-of-file record holds no data");
            ended_ = true;
            return std::nullopt;
        }
        return where.Fault(8, Format("record type %02X is none of 00, 01, 02, 03, 04, 05", record.type));
    }

    bool Ended() const { return ended_; }
    std::size_t End() const { return end_; }
    const RomImageBytes& Image() const { return image_; }

private:
    std::optional<IntelHexFault> Store(const RecordParser& where, const Record& record)
    {
        const unsigned long first = base_ + record.address;
        const unsigned long last = first + record.data.size();
        if (last > size_)
            return where.Fault(4, Format("address %04lX..%04lX is past the %u-byte EEPROM", first,
                                         last == first ? first : last - 1, size_));
        // Records that cover a byte twice must agree, or the file says two things.
        for (std::size_t i = 0; i < record.data.size(); ++i) {
            const std::size_t at = first + i;
            if (writtenOn_[at] != 0 && image_[at] != record.data[i])
                return where.Fault(kDataColumn + 2 * i,
                                   Format("address %04lX is %02X here but %02X on line %zu", static_cast<unsigned long>(at),
                                          record.data[i], image_[at], writtenOn_[at]));
        }
        for (std::size_t i = 0; i < record.data.size(); ++i) {
            image_[first + i] = record.data[i];
            writtenOn_[first + i] = where.LineNumber();
        }
        end_ = std::max<std::size_t>(end_, last);
        return std::nullopt;
    }

    // Where a data record's first data digit stands: after ":LLAAAATT".
    static constexpr std::size_t kDataColumn = 10;

    RomImageBytes image_;
    std::array<std::size_t, kImageBytes> writtenOn_{};  // the line that gave each byte; 0: none
    unsigned size_;
    unsigned long base_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

}  // namespace

IntelHexRead ParseIntelHex(std::string_view text, RomImageBytes& buffer, unsigned size)
{
    ImageBuilder builder(buffer, std::min<unsigned>(size, kImageBytes));
    const auto lines = SplitLines(text);
    std::size_t endedOn = 0;
    for (const Line& line : lines) {
        if (line.text.empty())
            continue;
        // Whatever follows the end is either lost or meant: refuse to guess.
        if (builder.Ended())
            return {IntelHexFault{line.number, 1,
                                  Format("the end-of-file record on line %zu is not the last record", endedOn)},
                    0};
        const RecordParser parser(line);
        Record record;
        auto fault = parser.Parse(record);
        if (!fault)
            fault = builder.Apply(parser, record);
        if (fault)
            return {std::move(fault), 0};
        if (builder.Ended() && endedOn == 0)
            endedOn = line.number;
    }
    if (!builder.Ended())
        return {IntelHexFault{lines.back().number, lines.back().text.size() + 1,
                              "the end-of-file record (:00000001FF) is missing"},
                0};
    buffer = builder.Image();
    return {std::nullopt, builder.End()};
}

std::string FormatIntelHex(const std::uint8_t* data, unsigned size)
{
    std::string text;
    text.reserve(size / kBytesPerRecord * 44 + 16);
    for (unsigned address = 0; address < size; address += kBytesPerRecord) {
        // The last record may be shorter: 20 bytes give records of 16 and 4.
        const unsigned count = std::min(kBytesPerRecord, size - address);
        // The address enters the sum as two separate bytes, as the reader adds them: 0x0120 counts
        // as 0x01 + 0x20.
        unsigned sum = count + (address >> 8) + (address & 0xFF) + kData;
        text += Format(":%02X%04X%02X", count, address, static_cast<unsigned>(kData));
        for (unsigned i = 0; i < count; ++i) {
            text += Format("%02X", data[address + i]);
            sum += data[address + i];
        }
        text += Format("%02X\n", (256 - sum % 256) % 256);
    }
    text += ":00000001FF\n";
    return text;
}

IntelHexRead ReadIntelHexFile(const std::string& path, RomImageBytes& buffer, unsigned size)
{
    QuietServices quiet;
    const ImageRead read = ReadImageFile(path, buffer, size, quiet, ImageFileFormat::IntelHex);
    if (!read.ok())
        return {IntelHexFault{read.line, read.column, read.why}, 0};
    return {std::nullopt, read.end};
}

WriteResult WriteIntelHexFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return WriteImageFile(path, ImageFileFormat::IntelHex, data, size).result;
}

}  // namespace pelmora
