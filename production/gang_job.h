// SPDX-License-Identifier: MIT
// What a gang burns and what each chip of it reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/records.h"
#include "production/production_record.h"
#include "production/serial.h"

namespace pelmora::production {

// One chip of the gang: its hidraw node and the USB port it hangs on.
struct ChipTarget {
    std::string path;
    std::string usbPath;
};

struct GangJob {
    RomImageBytes image{};
    unsigned romSize = 2048;  // the EEPROM size: the bytes written and compared
    std::optional<SeriesSpec> serials;
    std::string host;  // empty: this machine's name
    // Each chip read whole before its write, and only the words that differ
    // from the image (its serial included) written; the read-back still
    // covers every byte. Off: every word, as a single-chip write sends.
    bool differential = false;
};

struct ChipReport {
    ChipTarget target;
    std::int64_t burnId = 0;  // 0: nothing could be reserved
    std::optional<Serial> serial;
    bool ok = false;
    // "lock" (another burner holds the chip), "read" (its serial could not
    // be read or checked), "stopped" (StopStarting came before its serial
    // was reserved), "reserve" (the chip was not touched), "write",
    // "read-back", "compare",
    // "start" (no thread for it; nothing was reserved), "error" (the burn
    // stopped unexpectedly, out of memory or the like).
    std::string failedStep;
    int resultCode = 0;  // the transfer's code
    bool verified = false;
    // Of a differential burn: the words written (of romSize / 2); none for
    // a whole write.
    std::optional<unsigned> wordsWritten;
    double seconds = 0;
    bool recorded = false;    // the result is in the production record
    bool journalled = false;  // or it waits in the results journal for the record
    std::string message;      // what went wrong, in the link's and the record's words
    // The chip carried this serial, which the record holds as OK: it was
    // left as it is, nothing reserved.
    std::optional<Serial> alreadyBurned;
    // Burned again on the operator's word: the OK serial it carried.
    std::optional<Serial> replacesSerial;

    bool Skipped() const { return alreadyBurned.has_value(); }
};

// Once: a chip that already carries an OK serial of the record is left as
// it is. Again: it is burned with a new serial, recorded as replacing it.
enum class BurnMode { Once, Again };

}  // namespace pelmora::production
