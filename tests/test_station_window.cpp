// SPDX-License-Identifier: MIT
// pelmora-station's window, offscreen, on simulated chips: the tiles and
// counters a gang leaves, the set-up remembered with its password out of
// sight and locked while burning, closing while burns run, and the Record
// tab's filter, CSV and chart.
#include <gtest/gtest.h>

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QHeaderView>
#include <QValueAxis>
#include <QTest>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "config/config_json.h"
#include "config/config_toml.h"
#include "config/json_output.h"
#include "image/image_fields.h"
#include "production/conninfo.h"
#include "production/image_hash.h"
#include "production/record_export.h"
#include "production/result_journal.h"
#include "production/serial.h"
#include "production/sqlite_record.h"
#include "station/burn_chart.h"
#include "station/burn_table_model.h"
#include "station/setup_panel.h"
#include "station/socket_tile.h"
#include "station/station_window.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stand_ins.h"
#include "support/station_start.h"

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
    ASSERT_EQ(StartAndWait(window), "");
    for (int i = 0; i < 3; ++i)
        engine.Plug(targets[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(Settle(engine));
    engine.SetAutoBurn(false);
    engine.Plug(targets[3]);

    struct Expect {
        QString startsWith;
        bool progress;
    };
    // In the operator's words: the pulled chip is not asked to be taken out.
    const Expect expected[] = {{"OK 0c76000010", false},
                               {"FAILED: chip pulled out during the write: burn it again", false},
                               {"FAILED: the chip holds other bytes than were written", false},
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
    // Only the chip still there is asked to be taken out; the code stays in
    // the socket's reason (the log's).
    EXPECT_TRUE(window.AlarmText().contains(QString::fromStdString(targets[2].usbPath) + " — take the chip out"))
        << window.AlarmText().toStdString();
    EXPECT_FALSE(window.AlarmText().contains(QString::fromStdString(targets[1].usbPath) + " — take"));
    EXPECT_NE(engine.Board().Socket(targets[1].usbPath)->reason.find("Error code: 0x00000013"), std::string::npos);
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

// What libpq reads of a record's URI, but its password, as lines.
std::string ServerOf(const QString& uri)
{
    const Expected<ConninfoValues> values = ParseConninfo(uri.toStdString());
    EXPECT_TRUE(values.ok()) << uri.toStdString() << ": " << values.error();
    std::string out;
    for (const ConninfoValue& v : values ? *values : ConninfoValues{})
        if (v.keyword != "password")
            out += v.keyword + "=" + v.value + "\n";
    return out;
}

TEST(StationRecordUri, StationIniKeepsEveryHostAndNoPassword)
{
    struct Case {
        const char* uri;
        const char* password;
    };
    const Case cases[] = {
        {"postgresql://line:pw9x@h1:5432,h2:5433/prod?target_session_attrs=read-write", "pw9x"},
        {"postgresql://line:pa?ss#wo@[::1]:5432,db.example/prod", "pa?ss#wo"},
        {"postgresql:///prod?host=/run/postgresql&password=sock3t&user=line", "sock3t"},
        {"postgresql://db/prod?%70assword=hidden1&sslmode=verify-full", "hidden1"},
    };
    QTemporaryDir dir;
    const QString ini = dir.filePath("station.ini");
    for (const Case& c : cases) {
        StationSetup setup;
        setup.record = c.uri;
        ASSERT_TRUE(SaveSetup(setup, ini)) << c.uri;
        QFile stored(ini);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_FALSE(stored.readAll().contains(c.password)) << c.uri;
        const QString kept = LoadSetup(ini).record;
        EXPECT_EQ(ServerOf(kept), ServerOf(c.uri)) << kept.toStdString();
        // The panel's two fields give the whole URI back.
        const auto [shown, password] = SplitUriPassword(c.uri);
        EXPECT_EQ(password.toStdString(), c.password);
        EXPECT_EQ(ServerOf(JoinUriPassword(shown, password)), ServerOf(c.uri));
        EXPECT_EQ(SplitUriPassword(JoinUriPassword(shown, password)).second, password);
        EXPECT_FALSE(ShownRecord(c.uri).contains(c.password)) << ShownRecord(c.uri).toStdString();
        EXPECT_EQ(ServerOf(ShownRecord(c.uri)), ServerOf(c.uri));
    }
    // A file is shown as it is.
    EXPECT_EQ(ShownRecord("/srv/line/production.db"), "/srv/line/production.db");
    EXPECT_EQ(StoredRecord("/srv/line/production.db"), "/srv/line/production.db");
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
    const QString error = StartAndWait(window);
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
        EXPECT_TRUE(StartAndWait(window).startsWith("Chip IDs")) << ids;
        EXPECT_TRUE(panel.isEnabled());
    }
    panel.IdsField()->setText(" 0C76 : 161B ");
    ASSERT_EQ(StartAndWait(window), "");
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

// Off by default; ticked, it is remembered, and a reworked board holding
// the image under another serial gets only the words that differ.
TEST_F(StationWindowTest, TheDifferentialBoxIsRememberedAndWritesOnlyWhatDiffers)
{
    EXPECT_FALSE(LoadSetup(ini).differential);
    RomImageBytes reworked = ProductionImage();
    production::WriteSerial(reworked, 0x0c7600000999);
    SimulatedChip& chip = station.ChipAt(targets[0].path);
    std::copy(reworked.begin(), reworked.end(), chip.Eeprom().begin());
    const std::vector<std::uint8_t> before = chip.Eeprom();

    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    QCheckBox* box = window.Setup()->DifferentialBox();
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    ASSERT_EQ(StartAndWait(window), "");
    EXPECT_FALSE(box->isEnabled()) << "locked while burning";
    EXPECT_TRUE(LoadSetup(ini).differential);
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
        return l->isVisibleTo(l->window()) && l->text().contains("(24C16, only the words that differ)");
    })) << "the folded set-up says so";
    engine.Plug(targets[0]);
    ASSERT_TRUE(Settle(engine));
    window.StopBurning();

    std::size_t changed = 0;
    for (std::size_t w = 0; w < 1024; ++w)
        changed += before[2 * w] != chip.Eeprom()[2 * w] || before[2 * w + 1] != chip.Eeprom()[2 * w + 1];
    auto record = production::OpenSqliteRecord(store.where);
    ASSERT_TRUE(record) << record.error();
    const auto burns = (*record)->Query({});
    ASSERT_TRUE(burns) << burns.error();
    ASSERT_EQ(burns->size(), 1u);
    EXPECT_EQ(burns->at(0).result, production::BurnResult::Ok);
    EXPECT_EQ(burns->at(0).serial, 0x0c7600001000u);
    ASSERT_GE(changed, 1u);
    EXPECT_LE(changed, 4u) << "only the serial's words";
    EXPECT_EQ(burns->at(0).wordsWritten, changed);
}

TEST_F(StationWindowTest, AChipTheSessionRefusesWaitsInsteadOfShowingABurnThatNeverRuns)
{
    GateSleeper gate;
    StationEngine engine(station.backend, gate);
    StationWindow window(engine, ini);
    ASSERT_EQ(StartAndWait(window), "");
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

// Results an earlier run could not write stay in view while they wait.
TEST_F(StationWindowTest, ResultsWaitingForTheRecordAreShown)
{
    std::string journalPath;
    {
        auto record = OpenProductionRecord(store.where);
        ASSERT_TRUE(record) << record.error();
        auto journal = ResultJournal::Open((*record)->Identity());
        ASSERT_TRUE(journal);
        journalPath = (*journal)->Path();
        std::filesystem::create_directories(std::filesystem::path(journalPath).parent_path());
        std::ofstream(journalPath) << "2\ta result of a later version\n2\tand another\n";
    }
    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    EXPECT_EQ(window.WaitingShown(), "");
    ASSERT_EQ(window.StartBurning(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.WaitingShown().isEmpty(); }, kPatienceMs));
    EXPECT_EQ(window.WaitingShown(), "2 results waiting for the record");
    std::filesystem::remove(journalPath);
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
    ASSERT_EQ(StartAndWait(window), "");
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
        ASSERT_EQ(StartAndWait(window), "");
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

#ifndef _WIN32
// A record that takes its time: a listener on the loopback that takes the
// connection and never says a word. The window goes on drawing meanwhile.
TEST_F(StationWindowTest, TheWindowNeverWaitsForTheRecordToAnswer)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString uri = QString("postgresql://operator@127.0.0.1:%1/line").arg(ntohs(address.sin_port));
    StationSetup setup = LoadSetup(ini);
    setup.record = uri;
    ASSERT_TRUE(SaveSetup(setup, ini));

    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    window.show();
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    tick.start(5);
    sinceTick.start();

    ASSERT_EQ(window.StartBurning(), "");
    EXPECT_TRUE(window.Starting());
    EXPECT_FALSE(window.Setup()->isEnabled());
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("Connecting to the record " + uri));
    // The record took the connection: the station is waiting for its word.
    int accepted = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; },
                                kPatienceMs));
    QTest::qWait(2000);
    EXPECT_TRUE(window.Starting()) << "the record never answered";
    tick.stop();
    std::printf("longest gap of the UI thread while the record kept silent for 2 s: %lld ms\n",
                static_cast<long long>(longestGapMs));
    EXPECT_LT(longestGapMs, 1000) << "the window froze on the network";

    // The record hangs up: the start fails in words, the set-up opens again.
    close(accepted);
    close(listener);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Starting(); }, kPatienceMs));
    EXPECT_TRUE(window.StartError().startsWith("Cannot connect to the production record")) << window.StartError().toStdString();
    EXPECT_FALSE(engine.Burning());
    EXPECT_TRUE(window.Setup()->isEnabled());
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("Not burning: "));
}
#endif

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

// Counts tick on whole numbers: a maximum of 6 is no 0, 1, 3, 4, 6.
TEST(BurnChart, TheCountAxisTicksOnWholeNumbers)
{
    for (const int highest : {0, 1, 2, 3, 6, 7, 8, 9, 13, 16, 47, 100, 101, 999, 123456}) {
        SCOPED_TRACE(highest);
        const CountAxis axis = CountAxisFor(highest);
        int mantissa = axis.step;
        while (mantissa % 10 == 0)
            mantissa /= 10;
        EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5) << axis.step;
        EXPECT_EQ(axis.top % axis.step, 0);
        EXPECT_GE(axis.top, std::max(highest, 1));
        EXPECT_LT(axis.top - axis.step, std::max(highest, 1)) << "no empty step above the highest bar";
        EXPECT_LE(axis.top / axis.step, 8);

        std::vector<BurnRecord> burns;
        for (int i = 0; i < std::min(highest, 200); ++i)
            burns.push_back(Burn("2024-05-01T08:10", BurnResult::Ok));
        if (highest > 200)
            continue;  // the axis rule alone; the chart is drawn from small cases
        std::unique_ptr<QChart> chart(MakeBurnChart(BurnsPerHour(burns)));
        QValueAxis* counts = nullptr;
        for (QAbstractAxis* each : chart->axes(Qt::Vertical))
            if (each->titleText() == "burns")
                counts = qobject_cast<QValueAxis*>(each);
        ASSERT_NE(counts, nullptr);
        const CountAxis expected = CountAxisFor(std::max(highest, 1));
        EXPECT_EQ(counts->tickType(), QValueAxis::TicksDynamic);
        EXPECT_EQ(counts->tickAnchor(), 0.0);
        EXPECT_EQ(counts->tickInterval(), expected.step);
        EXPECT_EQ(counts->max(), expected.top);
        EXPECT_EQ(counts->min(), 0.0);
    }
}

ChipReport Report(const ChipTarget& target, Serial serial, const std::string& failedStep, const std::string& message)
{
    ChipReport report;
    report.target = target;
    report.serial = serial;
    report.ok = failedStep.empty();
    report.recorded = true;
    report.failedStep = failedStep;
    report.message = message;
    return report;
}

// The tile says what happened and what to do; the link's text and code stay
// in the socket's reason, for the log.
TEST(SocketBoardWords, AFailureIsSaidInTheOperatorsWords)
{
    const std::string gone = "HidD_SetOutputReport Failed! \nError code: 0x00000013";
    const std::string io = "HidD_GetInputReport Failed! \nError code: 0x00000005";
    struct Case {
        const char* name;
        std::string step, message;
        bool pulledBefore;  // the watch saw the chip go before its report came
        std::string text;
    };
    const Case cases[] = {
        {"pulled during the read-back", "read-back", gone, false,
         "FAILED: chip pulled out during the read-back: burn it again"},
        {"pulled during the write", "write", gone, false, "FAILED: chip pulled out during the write: burn it again"},
        {"watch saw it go", "write", io, true, "FAILED: chip pulled out during the write: burn it again (removed)"},
        {"read-back error, chip there", "read-back", io, false,
         "FAILED: the chip could not be read back: seat it again and burn it again"},
        {"compare", "compare", "Data compare fail!", false,
         "FAILED: the chip holds other bytes than were written: take it out, it may be faulty"},
        {"record", "record", "Cannot record", false, "FAILED: the record did not take the result: burn it again"},
        {"unknown", "error", "The burn stopped: out of memory", false,
         "FAILED: the burn stopped unexpectedly: burn it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketBoard board;
        const ChipTarget target{"/dev/hidraw3", "1-2.3"};
        board.Plugged(target);
        board.Started(target.usbPath, 0x100);
        if (c.pulledBefore) {
            EXPECT_EQ(board.Removed(target.path), target.usbPath);
        }
        board.Finished(Report(target, 0x100, c.step, c.message));
        const SocketView& view = *board.Socket(target.usbPath);
        EXPECT_EQ(view.StateText(), c.text);
        EXPECT_EQ(view.reason, production::OneLine(c.message)) << "the log keeps the link's words";
        EXPECT_EQ(view.StateText().find("Error code"), std::string::npos);
    }
}

TEST(SocketBoardWords, LastSerialIsTheHighestHandedOut)
{
    SocketBoard board;
    const ChipTarget a{"/dev/hidraw1", "1-1"}, b{"/dev/hidraw2", "1-2"};
    board.Plugged(a);
    board.Plugged(b);
    board.Started(a.usbPath, 0x1000);
    board.Started(b.usbPath, 0x1001);
    EXPECT_EQ(board.Counters().lastSerial, Serial{0x1001});
    // b finishes first, a last: a's serial is the lower one.
    board.Finished(Report(b, 0x1001, "", ""));
    board.Finished(Report(a, 0x1000, "compare", "Data compare fail!"));
    EXPECT_EQ(board.Counters().lastSerial, Serial{0x1001});
    board.Plugged(a);
    board.Started(a.usbPath, 0x1002);
    board.Finished(Report(a, 0x1002, "", ""));
    EXPECT_EQ(board.Counters().lastSerial, Serial{0x1002});
}

// Long texts (an operator's long name, a long failure) never widen the grid.
TEST_F(StationWindowTest, AFailedTileKeepsTheGridsWidth)
{
    StationSetup setup = LoadSetup(ini);
    setup.labels[targets[1].usbPath] = std::string(120, 'W');
    ASSERT_TRUE(SaveSetup(setup, ini));
    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    window.resize(1200, 700);
    window.show();
    for (const ChipTarget& target : targets)
        engine.Plug(target);
    QTest::qWait(0);
    std::vector<int> before;
    for (const auto& [socket, tile] : window.Tiles())
        before.push_back(tile->width());
    station.Chip(2).CorruptOnRead(0x80, 0x04);
    ASSERT_EQ(StartAndWait(window), "");
    engine.BurnAll();  // plugged before the start: burned when asked
    ASSERT_TRUE(Settle(engine));
    QTest::qWait(0);
    std::vector<int> after;
    for (const auto& [socket, tile] : window.Tiles())
        after.push_back(tile->width());
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::set<int>(after.begin(), after.end()).size(), 1u) << "every tile as wide as the others";
    EXPECT_TRUE(window.Tiles().at(QString::fromStdString(targets[2].usbPath))->StateText().startsWith("FAILED"));
}

// The table holds pages of the record and reads again only its tail and
// what is new, by row id; a result that arrives later shows in its row.
TEST_F(StationWindowTest, RecordTabPagesTheTableAndReadsOnlyWhatIsNew)
{
    auto opened = OpenSqliteRecord(store.where);
    ASSERT_TRUE(opened) << opened.error();
    ProductionRecord& record = **opened;
    const auto series = record.FindOrCreateSeries({0x100, 1});
    ASSERT_TRUE(series);
    std::vector<std::int64_t> ids;
    const auto burn = [&](bool finish) {
        BurnStart start;
        start.time = *ParseUtc("2024-05-01T08:00") + std::chrono::minutes(ids.size());
        start.seriesId = series->id;
        const auto reserved = record.Reserve(start);
        ASSERT_TRUE(reserved) << reserved.error();
        ids.push_back(reserved->burnId);
        if (finish) {
            ASSERT_TRUE(record.Finish(reserved->burnId, {true, "", 0, true, 1}));
        }
    };
    for (int i = 0; i < 25; ++i)
        burn(i != 23);  // burn 23 is under way

    RecordTab tab;
    tab.SetPageRows(10);
    tab.show();
    tab.SetRecord(QString::fromStdString(store.where));
    QAbstractItemModel& model = *tab.Table()->model();
    const auto settled = [&](int rows) {
        return QTest::qWaitFor([&] { return !tab.Reading() && model.rowCount() == rows; }, kPatienceMs);
    };
    ASSERT_TRUE(settled(10)) << model.rowCount();
    EXPECT_TRUE(model.canFetchMore({}));
    const int drawnBefore = model.rowCount();
    for (const int rows : {20, 25}) {
        model.fetchMore({});
        ASSERT_TRUE(settled(rows)) << model.rowCount();
    }
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(drawnBefore, 10);
    EXPECT_EQ(model.index(23, 2).data().toString(), "reserved");

    // Burn 23 ends, three more come: the tail is read again, the rest not.
    ASSERT_TRUE(record.Finish(ids[23], {false, "read-back", 1, false, 2}));
    for (int i = 0; i < 3; ++i)
        burn(true);
    tab.Refresh();
    ASSERT_TRUE(settled(28)) << model.rowCount();
    EXPECT_EQ(model.index(23, 2).data().toString(), "failed*");
    EXPECT_EQ(model.index(23, 4).data().toString().toStdString(), FailureInWords("read-back", false));
    std::vector<std::int64_t> shown;
    for (const BurnRecord& each : tab.Burns())
        shown.push_back(each.id);
    EXPECT_EQ(shown, ids) << "every burn once, in the order of its id";
    EXPECT_TRUE(tab.Status().startsWith("28 burns match, 28 read")) << tab.Status().toStdString();

    // The CSV holds every matching burn, not only the pages read.
    auto* result = tab.findChild<QComboBox*>();
    result->setCurrentText("ok");
    ASSERT_TRUE(settled(10)) << model.rowCount();
    const QString csv = dir.filePath("ok.csv");
    QString error;
    ASSERT_TRUE(tab.ExportCsv(csv, &error)) << error.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\r\n"), 1 + 27) << "a header and the 27 burns that are OK";
}

// A page read takes the place of the rows in its span, and only there.
TEST(BurnTableModel, APageTakesThePlaceOfTheRowsInItsSpan)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> held;
        std::int64_t after;
        std::vector<std::int64_t> read;
        bool reachedEnd;
        std::vector<std::int64_t> expected;
        int changedRow;  // the first row whose result must show the page's; -1: none
    };
    const Case cases[] = {
        {"first page", {}, 0, {1, 2, 3}, false, {1, 2, 3}, 0},
        {"next page", {1, 2, 3}, 3, {4, 5}, true, {1, 2, 3, 4, 5}, -1},
        {"tail again with new rows", {1, 2, 3, 4}, 2, {3, 4, 5, 6}, true, {1, 2, 3, 4, 5, 6}, 2},
        {"a full page keeps the rows past it", {1, 2, 3, 4, 5, 6}, 1, {2, 3}, false, {1, 2, 3, 4, 5, 6}, 1},
        {"a late row between", {1, 2, 4}, 1, {2, 3, 4}, true, {1, 2, 3, 4}, 1},
        {"nothing new", {1, 2, 3}, 3, {}, true, {1, 2, 3}, -1},
        {"the end read short", {1, 2, 3, 4}, 2, {3}, true, {1, 2, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BurnTableModel model;
        const auto burns = [](const std::vector<std::int64_t>& ids, BurnResult result) {
            std::vector<BurnRecord> out;
            for (const std::int64_t id : ids) {
                BurnRecord burn;
                burn.id = id;
                burn.result = result;
                out.push_back(burn);
            }
            return out;
        };
        model.Merge(0, burns(c.held, BurnResult::Reserved), true);
        model.Merge(c.after, burns(c.read, BurnResult::Ok), c.reachedEnd);
        std::vector<std::int64_t> ids;
        for (const BurnRecord& burn : model.Burns())
            ids.push_back(burn.id);
        EXPECT_EQ(ids, c.expected);
        ASSERT_EQ(model.rowCount(), static_cast<int>(c.expected.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const bool inPage = std::count(c.read.begin(), c.read.end(), ids[static_cast<std::size_t>(row)]) > 0;
            EXPECT_EQ(model.index(row, 2).data().toString(), inPage ? "ok" : "reserved") << "row " << row;
        }
        if (c.changedRow >= 0) {
            EXPECT_EQ(model.index(c.changedRow, 2).data().toString(), "ok");
        }
    }
}

TEST_F(StationWindowTest, RecordTabFiltersExportsCsvAndTheChart)
{
    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    station.Chip(1).CorruptOnRead(0x10, 0x01);
    ASSERT_EQ(StartAndWait(window), "");
    for (const ChipTarget& target : targets)
        engine.Plug(target);
    ASSERT_TRUE(Settle(engine));
    RecordTab& tab = *window.Record();
    window.show();
    window.Tabs()->setCurrentWidget(&tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.Reading() && tab.Table()->model()->rowCount() == 4; }, kPatienceMs));
    EXPECT_TRUE(window.RecordCountsText().startsWith("Record: 3 OK, 1 failed, yield 75.0%"))
        << window.RecordCountsText().toStdString();

    // The filter is the record's own, as `log` applies it.
    auto* result = tab.findChild<QComboBox*>();
    ASSERT_NE(result, nullptr);
    result->setCurrentText("failed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.Reading() && tab.Table()->model()->rowCount() == 1; }, kPatienceMs));
    EXPECT_EQ(tab.Table()->model()->index(0, 2).data().toString(), "failed*");
    EXPECT_EQ(tab.Table()->model()->index(0, 4).data().toString().toStdString(), FailureInWords("compare", false));
    // The time is shown whole, not cut to the date.
    const QString time = tab.Table()->model()->index(0, 0).data().toString();
    EXPECT_EQ(time.toStdString(), FormatUtc(tab.Burns().at(0).time));
    EXPECT_GE(tab.Table()->horizontalHeader()->sectionSize(0), tab.Table()->fontMetrics().horizontalAdvance(time));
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

    const QString png = dir.filePath("chart.png");
    ASSERT_TRUE(ExportPng(*tab.Chart(), png));
    EXPECT_EQ(QImage(png).size(), tab.Chart()->size());
    EXPECT_FALSE(QImage(png).isNull());
#if PELMORA_CHART_SVG
    const QString svg = dir.filePath("chart.svg");
    ASSERT_TRUE(ExportSvg(*tab.Chart(), svg));
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svgFile.readAll().contains("<svg"));
    EXPECT_FALSE(ExportSvg(*tab.Chart(), dir.filePath("no-such-folder/chart.svg")));
#endif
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
