// SPDX-License-Identifier: MIT
// pelmora-station's window, offscreen, on simulated chips: the tiles and
// counters a gang leaves, the set-up remembered with its password out of
// sight and locked while burning, closing while burns run, and the Record
// tab's filter, CSV and chart.
#include <gtest/gtest.h>

#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include "config/config_json.h"
#include "config/config_toml.h"
#include "config/json_output.h"
#include "image/image_fields.h"
#include "production/image_hash.h"
#include "production/record_export.h"
#include "production/serial.h"
#include "production/sqlite_record.h"
#include "station/burn_chart.h"
#include "station/setup_panel.h"
#include "station/socket_tile.h"
#include "station/station_window.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stand_ins.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::station;
using namespace pelmora::test;

namespace {

constexpr int kPatienceMs = 60000;

// Pauses that hold every chip until the test opens the gate.
class GateSleeper : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds) override
    {
        std::unique_lock lock(mutex_);
        open_.wait(lock, [&] { return isOpen_; });
    }
    void Open()
    {
        const std::lock_guard lock(mutex_);
        isOpen_ = true;
        open_.notify_all();
    }
    ~GateSleeper() override { Open(); }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool isOpen_ = false;
};

class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath("pelmora/station.ini");
        const RomImageBytes image = ProductionImage();
        QFile file(dir.filePath("board.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), 2048);
        file.close();
        StationSetup setup;
        setup.imagePath = dir.filePath("board.bin");
        setup.eepromType = 3;
        setup.serialStart = "0c7600001000";
        setup.record = QString::fromStdString(store.where);
        ASSERT_TRUE(SaveSetup(setup, ini));
    }
    bool Settle(StationEngine& engine)
    {
        return QTest::qWaitFor([&] { return !engine.Busy(); }, kPatienceMs);
    }

    QTemporaryDir dir;
    QString ini;
    FreshStore store{Store::Sqlite};
    SimulatedStation station{4};
    std::vector<ChipTarget> targets = station.Targets();
};

TEST_F(StationWindowTest, FourSocketsShowTheirStatesInWordsAndTheCountersAgree)
{
    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    // Chip 1 is pulled at 30 % of its write; chip 2 reads back a wrong bit.
    QObject::connect(
        &engine, &StationEngine::chipProgressOnWorker, &engine,
        [&](const QString& socket, const QString& text, int percent) {
            if (socket.toStdString() == targets[1].usbPath && text.startsWith("Writing") && percent >= 30)
                station.backend.Detach(station.Chip(1));
        },
        Qt::DirectConnection);
    station.Chip(2).CorruptOnRead(0x80, 0x04);
    ASSERT_EQ(window.StartBurning(), "");
    for (int i = 0; i < 3; ++i)
        engine.Plug(targets[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(Settle(engine));
    engine.SetAutoBurn(false);
    engine.Plug(targets[3]);

    struct Expect {
        QString startsWith;
        bool progress;
    };
    const Expect expected[] = {{"OK 0c76000010", false}, {"FAILED write: ", false}, {"FAILED compare: ", false},
                               {"waiting", false}};
    ASSERT_EQ(window.Tiles().size(), 4u);
    int i = 0;
    for (const auto& [socket, tile] : window.Tiles()) {  // in the order of the ports
        SCOPED_TRACE(socket.toStdString());
        EXPECT_EQ(socket.toStdString(), targets[static_cast<std::size_t>(i)].usbPath);
        EXPECT_TRUE(tile->StateText().startsWith(expected[i].startsWith)) << tile->StateText().toStdString();
        EXPECT_EQ(tile->ProgressShown(), expected[i].progress);
        ++i;
    }
    EXPECT_TRUE(window.Alarmed());
    EXPECT_TRUE(window.AlarmText().startsWith("FAILED: "));
    EXPECT_TRUE(window.AlarmText().contains(QString::fromStdString(targets[1].usbPath)));
    EXPECT_TRUE(window.AlarmText().contains(QString::fromStdString(targets[2].usbPath)));
    EXPECT_FALSE(window.AlarmText().contains(QString::fromStdString(targets[0].usbPath)));
    EXPECT_TRUE(window.SessionText().startsWith("This station: 1 OK, 2 failed, yield 33.3%, last serial "))
        << window.SessionText().toStdString();

    // Burn all takes the waiting socket, once; the band stays red for the
    // sockets still showing a failure.
    ASSERT_TRUE(window.BurnAllButton()->isEnabled());
    window.BurnAllButton()->click();
    ASSERT_TRUE(Settle(engine));
    EXPECT_TRUE(window.Tiles().at(QString::fromStdString(targets[3].usbPath))->StateText().startsWith("OK "));
    EXPECT_EQ(engine.BurnAll(), 0);
    EXPECT_TRUE(window.SessionText().startsWith("This station: 2 OK, 2 failed, yield 50.0%"));

    // A new chip in a failed socket clears its failure.
    station.Chip(2).CorruptOnRead(0x80, 0x00);
    engine.SetAutoBurn(true);
    engine.Plug(targets[2]);
    ASSERT_TRUE(Settle(engine));
    EXPECT_FALSE(window.AlarmText().contains(QString::fromStdString(targets[2].usbPath)));
    EXPECT_TRUE(window.AlarmText().contains(QString::fromStdString(targets[1].usbPath)));
}

TEST_F(StationWindowTest, SetUpIsRememberedLockedWhileBurningAndNeverShowsThePassword)
{
    StationSetup setup = LoadSetup(ini);
    setup.record = "postgresql://operator:s%40cret-9@db.line.example/production?sslmode=require";
    setup.serialMode = SerialMode::Continue;
    setup.labels[targets[0].usbPath] = "left";
    ASSERT_TRUE(SaveSetup(setup, ini));
    // The password is not stored: the rest of the URI is.
    QFile stored(ini);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray text = stored.readAll();
    EXPECT_FALSE(text.contains("cret")) << text.toStdString();
    EXPECT_TRUE(text.contains("db.line.example")) << text.toStdString();
    EXPECT_EQ(LoadSetup(ini).record, "postgresql://operator@db.line.example/production?sslmode=require");

    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    SetupPanel& panel = *window.Setup();
    EXPECT_FALSE(panel.RecordField()->text().contains("cret"));
    EXPECT_TRUE(panel.RecordField()->text().contains("db.line.example"));
    EXPECT_EQ(panel.PasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(panel.PasswordField()->text().isEmpty());
    // Typed into the URI, the password moves to its own field.
    panel.RecordField()->setText("postgresql://op:typed-in@host/db");
    emit panel.RecordField()->editingFinished();
    EXPECT_EQ(panel.RecordField()->text().toStdString().find("typed-in"), std::string::npos);
    EXPECT_EQ(panel.Entered(setup).record, "postgresql://op:typed-in@host/db");
    EXPECT_EQ(ShownRecord(setup.record).toStdString().find("cret"), std::string::npos);

    // Back to the SQLite record; Start saves the set-up and locks the panel.
    panel.RecordField()->setText(QString::fromStdString(store.where));
    panel.PasswordField()->clear();
    const QString error = window.StartBurning();
    // "continue" needs a series in the record: a fresh record has none.
    EXPECT_TRUE(error.contains("no serial series")) << error.toStdString();
    StationSetup fresh = LoadSetup(ini);
    EXPECT_EQ(fresh.labels[targets[0].usbPath], "left");
    // The station's set-up is the user's own.
    EXPECT_EQ(QFile::permissions(ini) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
    EXPECT_TRUE(panel.isEnabled());

    fresh.serialMode = SerialMode::New;
    fresh.serialStart = "abc000";
    fresh.serialStep = "3";
    fresh.record = QString::fromStdString(store.where);
    panel.Show(fresh);
    EXPECT_EQ(panel.IdsField()->text(), "0c76:161b");
    for (const char* ids : {"0c76", "0c76:1x1b", "10c76:161b"}) {
        panel.IdsField()->setText(ids);
        EXPECT_TRUE(window.StartBurning().startsWith("Chip IDs")) << ids;
        EXPECT_TRUE(panel.isEnabled());
    }
    panel.IdsField()->setText(" 0C76 : 161B ");
    ASSERT_EQ(window.StartBurning(), "");
    EXPECT_FALSE(panel.isEnabled());
    // The socket's remembered label names its tile, beside the port.
    engine.Plug(targets[0]);
    ASSERT_TRUE(Settle(engine));
    EXPECT_EQ(window.Tiles().at(QString::fromStdString(targets[0].usbPath))->TitleText(),
              "left (" + QString::fromStdString(targets[0].usbPath) + ")");
    const StationSetup saved = LoadSetup(ini);
    EXPECT_EQ(saved.serialStart, "abc000");
    EXPECT_EQ(saved.serialStep, "3");
    EXPECT_EQ(saved.serialMode, SerialMode::New);
    EXPECT_EQ(saved.record.toStdString(), store.where);
    window.StopBurning();
    EXPECT_TRUE(panel.isEnabled());
}

TEST_F(StationWindowTest, AChipTheSessionRefusesWaitsInsteadOfShowingABurnThatNeverRuns)
{
    GateSleeper gate;
    StationEngine engine(station.backend, gate);
    StationWindow window(engine, ini);
    ASSERT_EQ(window.StartBurning(), "");
    engine.Plug(targets[0]);
    // The same node, told under another port (a hub re-enumerated): the
    // session refuses a node that is being burned.
    const ChipTarget again{targets[0].path, "other-port"};
    engine.Plug(again);
    const SocketView* refused = engine.Board().Socket("other-port");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->state, SocketState::Waiting);
    EXPECT_TRUE(window.Tiles().at("other-port")->StateText().startsWith("waiting"));
    gate.Open();
    ASSERT_TRUE(Settle(engine)) << "a refused chip must not keep the station busy";
    EXPECT_EQ(engine.Board().Counters().ok, 1);
}

TEST_F(StationWindowTest, ASocketsNameIsRememberedForItsPort)
{
    NoSleep sleeper;
    const QString port = QString::fromStdString(targets[2].usbPath);
    {
        StationEngine engine(station.backend, sleeper);
        StationWindow window(engine, ini);
        engine.Plug(targets[2]);
        window.SetLabelQuestion([](const QString&, const QString&) { return std::optional<QString>("  bench A "); });
        ASSERT_EQ(window.Tiles().count(port), 1u);
        window.Tiles().at(port)->findChild<QToolButton*>()->click();
        EXPECT_EQ(window.Tiles().at(port)->TitleText(), "bench A (" + port + ")");
    }
    EXPECT_EQ(LoadSetup(ini).labels[targets[2].usbPath], "bench A");
    // A new window names the socket as soon as a chip is plugged there.
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    engine.Plug(targets[2]);
    EXPECT_EQ(window.Tiles().at(port)->TitleText(), "bench A (" + port + ")");
}

// A board plugged again after its burn is found burned: its tile says so
// and offers "Burn again", which asks first.
TEST_F(StationWindowTest, ABoardFoundBurnedOffersBurnAgainAndAsksFirst)
{
    NoSleep sleeper;
    QTemporaryDir locks;
    StationEngine engine(station.backend, sleeper);
    engine.SetLockFolder(locks.path());
    StationWindow window(engine, ini);
    engine.Plug(targets[1]);  // in its socket before the start: it waits, and the status line says so
    ASSERT_EQ(window.StartBurning(), "");
    EXPECT_TRUE(window.statusBar()->currentMessage().endsWith("; 1 chip(s) already in their sockets wait for Burn all"))
        << window.statusBar()->currentMessage().toStdString();
    engine.Plug(targets[0]);
    ASSERT_TRUE(Settle(engine));
    EXPECT_EQ(window.Tiles().at(QString::fromStdString(targets[1].usbPath))->StateText(), "waiting");
    const QString port = QString::fromStdString(targets[0].usbPath);
    SocketTile* tile = window.Tiles().at(port);
    EXPECT_TRUE(tile->BurnAgainButton()->isHidden());
    const QString first = tile->StateText();
    ASSERT_TRUE(first.startsWith("OK 0c76000010")) << first.toStdString();

    engine.Unplug(QString::fromStdString(targets[0].path));
    engine.Plug(targets[0]);  // the same board, back in its socket
    ASSERT_TRUE(Settle(engine));
    EXPECT_EQ(tile->StateText(), "already burned: serial " + first.mid(3));
    ASSERT_FALSE(tile->BurnAgainButton()->isHidden());

    std::vector<QString> asked;
    bool answer = false;
    window.SetAgainQuestion([&](const QString&, const QString& state) {
        asked.push_back(state);
        return answer;
    });
    tile->BurnAgainButton()->click();
    ASSERT_TRUE(Settle(engine));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].startsWith("already burned: serial ")) << asked[0].toStdString();
    EXPECT_TRUE(tile->StateText().startsWith("already burned")) << tile->StateText().toStdString();

    answer = true;
    tile->BurnAgainButton()->click();
    ASSERT_TRUE(Settle(engine));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(tile->StateText().startsWith("OK ")) << tile->StateText().toStdString();
    EXPECT_NE(tile->StateText(), first);
    EXPECT_TRUE(tile->BurnAgainButton()->isHidden());
}

TEST_F(StationWindowTest, ClosingWhileBurnsRunAsksAndLetsThemFinish)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "answered yes" : "answered no");
        FreshStore record(Store::Sqlite);
        StationSetup setup = LoadSetup(ini);
        setup.record = QString::fromStdString(record.where);
        ASSERT_TRUE(SaveSetup(setup, ini));
        GateSleeper gate;
        StationEngine engine(station.backend, gate);
        StationWindow window(engine, ini);
        int asked = -1;
        window.SetCloseQuestion([&](int burns) {
            asked = burns;
            return yes;
        });
        window.show();
        ASSERT_EQ(window.StartBurning(), "");
        engine.Plug(targets[0]);
        engine.Plug(targets[1]);
        EXPECT_FALSE(window.close());
        EXPECT_EQ(asked, 2);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.ClosingWhenDone(), yes);
        engine.Plug(targets[2]);  // after a yes, no chip starts any more
        gate.Open();
        ASSERT_TRUE(Settle(engine));
        QTest::qWait(0);
        EXPECT_EQ(window.isVisible(), !yes);
        EXPECT_EQ(engine.Board().Counters().ok, yes ? 2 : 3);
        auto opened = OpenSqliteRecord(record.where);
        ASSERT_TRUE(opened);
        BurnFilter okOnly;
        okOnly.result = BurnResult::Ok;
        auto burns = (*opened)->Query(okOnly);
        ASSERT_TRUE(burns);
        EXPECT_EQ(burns->size(), yes ? 2u : 3u) << "every burn under way finished and was recorded";
        window.SetCloseQuestion([](int) { return true; });
        window.close();
        // The next loop's chips are the same; they are plugged anew.
    }
}

// --- the Record tab ---------------------------------------------------------------

BurnRecord Burn(const char* time, BurnResult result)
{
    BurnRecord burn;
    burn.time = *ParseUtc(time);
    burn.result = result;
    return burn;
}

TEST(BurnChart, HoursFromTheFirstBurnToTheLastWithTheShiftsYield)
{
    const std::vector<BurnRecord> burns = {
        Burn("2024-05-01T08:10", BurnResult::Ok),       Burn("2024-05-01T08:59:59", BurnResult::Failed),
        Burn("2024-05-01T10:00", BurnResult::Ok),       Burn("2024-05-01T10:30", BurnResult::Ok),
        Burn("2024-05-01T10:31", BurnResult::Reserved),  // neither OK nor failed yet
        Burn("2024-05-01T06:00", BurnResult::Reserved),  // does not stretch the shift
    };
    struct Hour {
        const char* start;
        int ok, failed;
        double yield;
    };
    const Hour expected[] = {{"2024-05-01T08:00", 1, 1, 50.0}, {"2024-05-01T09:00", 0, 0, 50.0},
                             {"2024-05-01T10:00", 2, 0, 75.0}};
    const std::vector<HourBucket> buckets = BurnsPerHour(burns);
    ASSERT_EQ(buckets.size(), std::size(expected));
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        SCOPED_TRACE(expected[i].start);
        EXPECT_EQ(FormatUtc(buckets[i].hour), FormatUtc(*ParseUtc(expected[i].start)));
        EXPECT_EQ(buckets[i].ok, expected[i].ok);
        EXPECT_EQ(buckets[i].failed, expected[i].failed);
        EXPECT_DOUBLE_EQ(buckets[i].shiftYield, expected[i].yield);
    }
    EXPECT_TRUE(BurnsPerHour({Burn("2024-05-01T08:10", BurnResult::Reserved)}).empty());
}

TEST_F(StationWindowTest, RecordTabFiltersExportsCsvAndTheChart)
{
    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    station.Chip(1).CorruptOnRead(0x10, 0x01);
    ASSERT_EQ(window.StartBurning(), "");
    for (const ChipTarget& target : targets)
        engine.Plug(target);
    ASSERT_TRUE(Settle(engine));
    RecordTab& tab = *window.Record();
    window.show();
    window.Tabs()->setCurrentWidget(&tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.Reading() && tab.Table()->rowCount() == 4; }, kPatienceMs));
    EXPECT_TRUE(window.RecordCountsText().startsWith("Record: 3 OK, 1 failed, yield 75.0%"))
        << window.RecordCountsText().toStdString();

    // The filter is the record's own, as `log` applies it.
    auto* result = tab.findChild<QComboBox*>();
    ASSERT_NE(result, nullptr);
    result->setCurrentText("failed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.Reading() && tab.Table()->rowCount() == 1; }, kPatienceMs));
    EXPECT_EQ(tab.Table()->item(0, 2)->text(), "failed*");
    EXPECT_EQ(tab.Burns().at(0).usbPath, targets[1].usbPath);

    const QString csv = dir.filePath("failed.csv");
    QString error;
    ASSERT_TRUE(tab.ExportCsv(csv, &error)) << error.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);  // header, one burn, and the end after the last CR LF
    EXPECT_TRUE(lines[0].startsWith(QByteArray::fromStdString(CsvColumns().front())));
    EXPECT_TRUE(lines[1].contains(",failed,"));
    EXPECT_FALSE(tab.ExportCsv(dir.filePath("no-such-folder/x.csv"), &error));

    const QString png = dir.filePath("chart.png"), svg = dir.filePath("chart.svg");
    ASSERT_TRUE(ExportPng(*tab.Chart(), png));
    ASSERT_TRUE(ExportSvg(*tab.Chart(), svg));
    EXPECT_EQ(QImage(png).size(), tab.Chart()->size());
    EXPECT_FALSE(QImage(png).isNull());
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svgFile.readAll().contains("<svg"));
    EXPECT_FALSE(ExportSvg(*tab.Chart(), dir.filePath("no-such-folder/chart.svg")));
}

}  // namespace

namespace {

// --- the image of the set-up -----------------------------------------------------------

TEST(StationImage, ReadByItsNameAndContentPaddedToTheEepromWithItsChecksum)
{
    struct Case {
        const char* name;
        QByteArray content;
        int eepromType;
        bool readable;
    };
    const Case cases[] = {
        {"short.bin", QByteArray("\x0a\x0b", 2), 0, true},
        {"bytes.hex", "0A\r\n0b\r\n", 1, true},
        {"intel.hex", ":020000000A0BE9\n:00000001FF\n", 3, true},  // a .hex that starts with ':'
        {"intel.ihx", ":020000000A0BE9\n:00000001FF\n", 2, true},
        {"broken.hex", "0A\r\nzz\r\n", 0, false},
        {"badsum.ihx", ":020000000A0BE8\n:00000001FF\n", 0, false},
        {"missing.bin", {}, 0, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        if (!c.content.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        const auto image = LoadImage(path, c.eepromType);
        ASSERT_EQ(image.ok(), c.readable) << image.error();
        if (!c.readable) {
            EXPECT_NE(image.error().find(c.name), std::string::npos) << "the message names the file";
            continue;
        }
        const unsigned size = 256u << c.eepromType;
        std::vector<std::uint8_t> expected(size, 0xFF);
        expected[0] = 0x0A;
        expected[1] = 0x0B;
        EXPECT_EQ(image->size, size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image->bytes.begin()));
        EXPECT_EQ(image->sha256, Sha256Hex(expected));
    }
}

// A config is burned as the image pelmora-cli encodes from it, for the
// EEPROM it names (not the one the panel had), and its error is the
// panel's text.
TEST(StationImage, ConfigGivesTheBytesItEncodesToAndItsErrorReachesThePanel)
{
    const int configType = 3;  // 24C16, where the panel asks for a 24C02
    const ImageDescription described = DescribeImage(ProductionImage(), configType);
    const std::string toml = config::ConfigText(described);
    const std::string json = config::DumpJson(config::DescriptionJson(described), 2);
    std::string misspelt = toml;
    misspelt.replace(misspelt.find("UsbPid"), 6, "UsbPud");
    struct Case {
        const char* name;
        std::string text;
        bool asJson;  // how pelmora-cli reads it: by the name, else by a leading '{'
    };
    const Case cases[] = {
        {"board.toml", toml, false},
        {"board.json", json, true},
        {"board.cfg", "\n  " + json, true},
        {"misspelt.toml", misspelt, false},
        {"cut.json", json.substr(0, json.size() / 2), true},
        {"toml-named.json", toml, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text.data(), static_cast<qint64>(c.text.size()));
        file.close();
        const config::EncodedConfig encoded = c.asJson
                                                  ? config::EncodeJsonConfig(c.text, path.toStdString(), std::nullopt)
                                                  : config::EncodeConfig(c.text, path.toStdString(), std::nullopt);

        SetupPanel panel;
        StationSetup setup;
        setup.imagePath = path;
        setup.eepromType = 0;
        panel.Show(setup);
        const QString problem = panel.ShowImage();
        if (!encoded.image) {
            EXPECT_EQ(problem.toStdString(), encoded.error);
            EXPECT_NE(encoded.error.find(c.name), std::string::npos) << "the message names the file";
            EXPECT_FALSE(panel.Image());
            continue;
        }
        ASSERT_EQ(problem, "");
        ASSERT_TRUE(panel.Image());
        const LoadedImage& image = *panel.Image();
        const unsigned size = 256u << configType;
        EXPECT_EQ(encoded.eepromType, configType);
        EXPECT_EQ(image.eepromType, configType);
        EXPECT_EQ(panel.Entered(setup).eepromType, configType) << "the set-up burns the config's EEPROM";
        EXPECT_EQ(image.size, size);
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.begin() + size, encoded.image->begin()));
        EXPECT_EQ(image.sha256, Sha256Hex({encoded.image->data(), size}));
    }
}

}  // namespace
