// SPDX-License-Identifier: MIT
#include "station/station_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <utility>

#include "config/config_json.h"
#include "config/config_toml.h"
#include "common/bounded_input.h"
#include "files/image_files.h"
#include "files/image_io.h"
#include "common/quiet_services.h"
#include "image/image_model.h"
#include "production/conninfo.h"
#include "production/image_hash.h"
#include "production/production_record.h"
#include "production/serial.h"
#include "files/file_writer.h"

namespace pelmora::station {

using production::Error;
using production::Expected;
using production::SeriesSpec;

QString StationIniPath()
{
#ifdef _WIN32
    // The user's roaming settings folder, as Windows programs keep theirs.
    const QString roaming = qEnvironmentVariable("APPDATA");
    return (roaming.isEmpty() ? QDir::homePath() + "/AppData/Roaming" : QDir::fromNativeSeparators(roaming)) +
           "/Pelmora/station.ini";
#endif
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + "/.config";
    return config + "/pelmora/station.ini";
}

namespace {

// These words are the file format: ParseMode must know each of them, or a saved mode would come
// back as New and SaveSetup's comparison would fail.
QString ModeName(SerialMode mode)
{
    switch (mode) {
    case SerialMode::Keep: return "keep";
    case SerialMode::Continue: return "continue";
    case SerialMode::New: break;
    }
    return "new";
}

SerialMode ParseMode(const QString& name)
{
    // The match is exact and case-sensitive; an unknown or empty word ends as New, which is also
    // StationSetup's default.
    if (name == "keep")
        return SerialMode::Keep;
    return name == "continue" ? SerialMode::Continue : SerialMode::New;
}


}  // namespace

StationSetup LoadSetup(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    StationSetup setup;
    setup.imagePath = ini.value("image/path", setup.imagePath).toString();
    setup.eepromType = std::clamp(ini.value("image/eeprom_type", setup.eepromType).toInt(), 0, 3);
    setup.serialMode = ParseMode(ini.value("serial/mode", ModeName(setup.serialMode)).toString());
    setup.serialStart = ini.value("serial/start", setup.serialStart).toString();
    setup.serialStep = ini.value("serial/step", setup.serialStep).toString();
    setup.record = ini.value("record/where", setup.record).toString();
    setup.vid = static_cast<std::uint16_t>(ini.value("chip/vid", setup.vid).toUInt());
    setup.pid = static_cast<std::uint16_t>(ini.value("chip/pid", setup.pid).toUInt());
    setup.autoBurn = ini.value("station/auto_burn", setup.autoBurn).toBool();
    setup.differential = ini.value("station/differential", setup.differential).toBool();
    const int count = ini.beginReadArray("labels");
    for (int i = 0; i < count; ++i) {
        ini.setArrayIndex(i);
        const QString port = ini.value("port").toString();
        if (!port.isEmpty())
            setup.labels[port.toStdString()] = ini.value("label").toString().toStdString();
    }
    ini.endArray();
    return setup;
}

// libpq reads the URI (production/conninfo.h): every host of a multi-host
// URI and every parameter are kept, and a password with any character in
// it is found.
std::pair<QString, QString> SplitUriPassword(const QString& where)
{
    if (!production::IsPostgresUri(where.toStdString()))
        return {where, {}};
    const auto split = production::SplitConninfoPassword(where.toStdString());
    if (!split)
        return {where, {}};
    return {QString::fromStdString(split->first), QString::fromStdString(split->second)};
}

QString JoinUriPassword(const QString& where, const QString& password)
{
    if (password.isEmpty() || !production::IsPostgresUri(where.toStdString()))
        return where;
    const auto joined = production::JoinConninfoPassword(where.toStdString(), password.toStdString());
    return joined ? QString::fromStdString(*joined) : where;
}

QString StoredRecord(const QString& record)
{
    if (!production::IsPostgresUri(record.toStdString()))
        return record;
    // Unreadable without libpq: only what is certainly no secret is kept.
    const auto split = production::SplitConninfoPassword(record.toStdString());
    return QString::fromStdString(split ? split->first : production::RedactUri(record.toStdString()));
}

namespace {

void WriteSetup(const StationSetup& setup, QSettings& ini)
{
    ini.setValue("image/path", setup.imagePath);
    ini.setValue("image/eeprom_type", setup.eepromType);
    ini.setValue("serial/mode", ModeName(setup.serialMode));
    ini.setValue("serial/start", setup.serialStart);
    ini.setValue("serial/step", setup.serialStep);
    // A password is never stored: the operator types it again after a
    // restart, or libpq finds it in ~/.pgpass or PGPASSWORD.
    ini.setValue("record/where", StoredRecord(setup.record));
    ini.setValue("chip/vid", setup.vid);
    ini.setValue("chip/pid", setup.pid);
    ini.setValue("station/auto_burn", setup.autoBurn);
    ini.setValue("station/differential", setup.differential);
    ini.beginWriteArray("labels", static_cast<int>(setup.labels.size()));
    int i = 0;
    for (const auto& [port, label] : setup.labels) {
        ini.setArrayIndex(i++);
        ini.setValue("port", QString::fromStdString(port));
        ini.setValue("label", QString::fromStdString(label));
    }
    ini.endArray();
}

}  // namespace

bool SaveSetup(const StationSetup& setup, const QString& iniPath)
{
    // QSettings writes its file in place, and again when it goes: the text
    // is made in a scratch file and written over station.ini whole.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString text = scratch.filePath("station.ini");
    {
        QSettings ini(text, QSettings::IniFormat);
        WriteSetup(setup, ini);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    // QSettings does not see every failed write: read what it made back.
    StationSetup stored = setup;
    stored.record = StoredRecord(setup.record);
    if (!(LoadSetup(text) == stored))
        return false;
    QFile made(text);
    if (!made.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = made.readAll();
    if (made.error() != QFileDevice::NoError)
        return false;
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    // The set-up of a production line: for the user's eyes only.
    return NewContentInPlace(
        WriteFileAtomically(QFile::encodeName(iniPath).toStdString(), bytes.toStdString(), 0600).result);
}

QString ShownRecord(const QString& record)
{
    if (record.isEmpty())
        return QString::fromStdString(production::DefaultRecordPath());
    if (!production::IsPostgresUri(record.toStdString()))
        return record;  // a file path
    return QString::fromStdString(production::RedactUri(record.toStdString()));
}

QString EepromName(int eepromType)
{
    static const char* const names[] = {"24C02", "24C04", "24C08", "24C16"};
    // The clamp keeps the index inside names, so a type out of range shows the nearest name.
    return names[std::clamp(eepromType, 0, 3)];
}

namespace {

// A config is TOML or JSON as pelmora-cli decides: by its name, else by
// its first character; a file named neither way that is no JSON config is
// no config at all.
std::optional<Expected<LoadedImage>> LoadConfig(const std::string& file)
{
    const auto format = FileFormatOfName(file);
    const bool named = format && IsConfigFormat(*format);
    if (format && !named)
        return std::nullopt;
    const BoundedInput input = ReadBoundedFile(file);
    if (!input.ok)
        return named ? std::optional<Expected<LoadedImage>>(Error{file + ": " + input.why}) : std::nullopt;
    const bool json = config::LooksLikeJsonConfig(file, input.bytes);
    if (!named && !json)
        return std::nullopt;
    const config::EncodedConfig encoded = json ? config::EncodeJsonConfig(input.bytes, file, std::nullopt)
                                               : config::EncodeConfig(input.bytes, file, std::nullopt);
    if (!encoded.image)
        return Error{encoded.error};
    LoadedImage image;
    image.bytes = *encoded.image;
    image.eepromType = encoded.eepromType;
    image.size = ImageModel::RomSizeOf(encoded.eepromType);
    image.sha256 = production::Sha256Hex({image.bytes.data(), image.size});
    return image;
}

}  // namespace

Expected<LoadedImage> LoadImage(const QString& path, int eepromType)
{
    if (path.isEmpty())
        return Error{"no image is chosen"};
    const std::string file = QFile::encodeName(path).toStdString();  // the name as the system spells it
    if (auto config = LoadConfig(file))
        return std::move(*config);
    LoadedImage image;
    image.eepromType = eepromType;
    image.size = ImageModel::RomSizeOf(eepromType);
    // Intel HEX sets only the bytes its records name; the rest is erased
    // EEPROM, as the other readers leave it. A name that says no format is
    // read as .bin, as the file dialog's filter offers it.
    image.bytes.fill(0xFF);
    QuietServices services;
    const ImageRead read = ReadImageFile(file, image.bytes, image.size, services,
                                         FileFormatOfName(file).value_or(ImageFileFormat::Bin));
    if (!read.ok())
        return Error{file + ": cannot be read: " + ImageReadText(read)};
    image.sha256 = production::Sha256Hex({image.bytes.data(), image.size});
    return image;
}

Expected<std::optional<SeriesSpec>> SeriesOf(const StationSetup& setup, production::ProductionRecord& record)
{
    // Keep is a success that holds no series, distinct from an error.
    if (setup.serialMode == SerialMode::Keep)
        return std::optional<SeriesSpec>{};
    if (setup.serialMode == SerialMode::Continue) {
        auto series = record.ListSeries();
        if (!series)
            return Error{series.error()};
        if (series->empty())
            return Error{"the record has no serial series to continue; start a new one"};
        // The highest id is taken as the most recent, whatever order the list has: of ids 1, 3 and
        // 2 it is 3. The empty list was turned away above, so there is an element to point to.
        const auto latest = std::max_element(series->begin(), series->end(),
                                             [](const auto& a, const auto& b) { return a.id < b.id; });
        return std::optional<SeriesSpec>{SeriesSpec{latest->start, latest->step}};
    }
    const auto start = production::ParseSerial(setup.serialStart.toStdString());
    if (!start)
        return Error{"serial start \"" + setup.serialStart.toStdString() + "\" is not 1 to 12 hex digits"};
    bool ok = false;
    const qulonglong step = setup.serialStep.toULongLong(&ok);
    // A step of 0 would give each chip the same serial. The step is decimal while the start is
    // hexadecimal: "10" means ten here but sixteen there. Text such as "-1" or "1.5" leaves ok
    // false.
    if (!ok || step == 0 || step > production::kLastSerial)
        return Error{"serial step \"" + setup.serialStep.toStdString() + "\" is not a whole number from 1 to " +
                     std::to_string(production::kLastSerial)};
    return std::optional<SeriesSpec>{SeriesSpec{*start, step}};
}

}  // namespace pelmora::station
