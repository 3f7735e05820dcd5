// SPDX-License-Identifier: MIT
// The station's set-up: what to burn, the serial series, the record and the
// chips' IDs, and the operator's labels of the sockets. Remembered in
// $XDG_CONFIG_HOME/pelmora/station.ini (else ~/.config/pelmora/station.ini).
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <string>

#include "common/known_chips.h"
#include "production/expected.h"
#include "production/gang_burner.h"

namespace pelmora::station {

enum class SerialMode {
    Keep,      // the image's serial, unchanged
    New,       // a series of this start and step
    Continue,  // the record's most recent series goes on
};

struct StationSetup {
    QString imagePath;
    int eepromType = 3;  // 0: 24C02 ... 3: 24C16
    SerialMode serialMode = SerialMode::New;
    QString serialStart = "000000000001";
    QString serialStep = "1";
    QString record;  // an SQLite file or a postgresql:// URI; empty: the default file
    std::uint16_t vid = kDefaultChip.vid;
    std::uint16_t pid = kDefaultChip.pid;
    bool autoBurn = true;
    // Each chip read whole first, only the words that differ written.
    bool differential = false;
    std::map<std::string, std::string> labels;  // USB port path -> the operator's label

    bool operator==(const StationSetup&) const = default;
};

QString StationIniPath();
StationSetup LoadSetup(const QString& iniPath);
// False when the file cannot be written.
bool SaveSetup(const StationSetup& setup, const QString& iniPath);

// The URI without its password, and the password.
std::pair<QString, QString> SplitUriPassword(const QString& where);
// `where` with `password` in its user part (percent-encoded as needed).
QString JoinUriPassword(const QString& where, const QString& password);
// The record as station.ini keeps it: never with a password.
QString StoredRecord(const QString& record);

// The record as it may be shown: a URI's password replaced by "***".
QString ShownRecord(const QString& record);
// "24C02" ... "24C16".
QString EepromName(int eepromType);

// The image to burn, read and checked: what the set-up panel shows of it.
struct LoadedImage {
    RomImageBytes bytes{};
    unsigned size = 0;
    std::string sha256;
    int eepromType = 3;  // a config's own; else the one asked for
};
// An image (.bin, .hex, .ihx), or a config (.toml, .json, or a file whose
// text starts with '{') built into its image for the EEPROM the config names.
production::Expected<LoadedImage> LoadImage(const QString& path, int eepromType);

// The serial series of the set-up; none for Keep. Continue asks the record
// for its most recent series.
production::Expected<std::optional<production::SeriesSpec>> SeriesOf(const StationSetup& setup,
                                                                      production::ProductionRecord& record);

}  // namespace pelmora::station
