// SPDX-License-Identifier: MIT
// pelmora-station on the real HID path: virtual chips on the kernel's HID
// stack, found by the chip watch over hidapi. The engine burns two, one each;
// the SQLite record's rows and each chip's EEPROM are read back byte for
// byte, and a chip pulled is shown gone. The window, offscreen, does the
// same from its own set-up, as the operator would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "device/hidapi_backend.h"
#include "device/sleeper.h"
#include "production/image_hash.h"
#include "production/production_record.h"
#include "production/serial.h"
#include "sim/virtual_chip/uhid_chip.h"
#include "station/socket_tile.h"
#include "station/station_engine.h"
#include "station/station_window.h"
#include "vm/vm_support.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::station;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x1627;  // chips of their own, apart from the other tests' chips
constexpr unsigned kBytes = 512;
constexpr Serial kFirstSerial = 0x0c7600003000;
constexpr Serial kStep = 4;

LoadedImage Image()
{
    LoadedImage image;
    for (unsigned i = 0; i < kBytes; ++i) image.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    image.bytes[0] = 0xC7;
    image.bytes[1] = 0x61;
    image.size = kBytes;
    image.sha256 = Sha256Hex({image.bytes.data(), image.size});
    return image;
}

std::string Bytes(const RomImageBytes& bytes) { return std::string(bytes.begin(), bytes.begin() + kBytes); }

std::string ImageWithSerial(Serial serial)
{
    RomImageBytes bytes = Image().bytes;
    WriteSerial(bytes, serial);
    return Bytes(bytes);
}

std::string EepromOf(vm::VirtualChip& chip)
{
    std::lock_guard<std::mutex> lock(chip.device->Lock());
    const auto& eeprom = chip.chip.Eeprom();
    return std::string(eeprom.begin(), eeprom.begin() + kBytes);
}

// Runs the event loop until `done` or the ceiling for a hang.
bool Pump(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(StationOnVirtualChips, TheWatchBurnsEachChipOnceAndTheRecordSaysSoExactly)
{
    const std::string where = "/tmp/station-vm.db";
    std::filesystem::remove(where);
    StationEngine engine(vm::Hidapi(), RealSleeper());
    StationSetup setup;
    setup.record = QString::fromStdString(where);
    setup.serialMode = SerialMode::New;
    setup.serialStart = QString::fromStdString(FormatSerial(kFirstSerial));
    setup.serialStep = QString::number(kStep);
    setup.autoBurn = true;
    const LoadedImage image = Image();
    ASSERT_TRUE(engine.Begin(setup, image));
    // The first chip is attached before the watch starts, the second
    // arrives while it listens: both ways a chip reaches the station. One
    // found attached is not burned by being there: "Burn all" burns it.
    vm::VirtualChip a(kVid, kPid, kBytes), b(kVid, kPid, kBytes);
    ASSERT_FALSE(a.Plug().empty()) << a.error;
    ASSERT_TRUE(engine.StartWatch(kVid, kPid));
    EXPECT_FALSE(engine.Busy()) << "a chip found attached waits for Burn all";
    EXPECT_EQ(engine.BurnAll(), 1);
    ASSERT_FALSE(b.Plug().empty()) << b.error;

    auto finished = [&] {
        int done = 0;
        for (const auto& [key, socket] : engine.Board().Sockets())
            done += socket.state == SocketState::Ok || socket.state == SocketState::Failed ? 1 : 0;
        return done == 2 && !engine.Busy();
    };
    ASSERT_TRUE(Pump(finished)) << engine.Board().Sockets().size() << " sockets";
    const std::string eepromA = EepromOf(a), eepromB = EepromOf(b);

    // A chip pulled: the kernel's removal reaches its socket, which keeps
    // its result and says the chip is gone; the other socket is untouched.
    const std::string nodeA = a.node;
    a.device.reset();
    auto socketOf = [&](const std::string& node) -> const SocketView* {
        for (const auto& [key, socket] : engine.Board().Sockets())
            if (socket.node == node) return &socket;
        return nullptr;
    };
    ASSERT_TRUE(Pump([&] { return socketOf(nodeA) && socketOf(nodeA)->removed; }, std::chrono::seconds(5)));
    EXPECT_TRUE(socketOf(nodeA)->StateText().ends_with(" (removed)")) << socketOf(nodeA)->StateText();
    EXPECT_FALSE(socketOf(b.node)->removed);

    engine.StopWatch();
    EXPECT_EQ(engine.BurnAll(), 0) << "a chip is burned once per plug";
    engine.End();
    ASSERT_TRUE(Pump([&] { return !engine.Burning(); }));

    // Each socket is a chip's node (virtual chips have no USB port), OK with its serial.
    std::map<std::string, Serial> serialOfNode;
    for (const auto& [key, socket] : engine.Board().Sockets()) {
        SCOPED_TRACE(key);
        ASSERT_EQ(ToText(socket.state), ToText(SocketState::Ok)) << socket.StateText();
        ASSERT_TRUE(socket.serial);
        serialOfNode[socket.node] = *socket.serial;
    }
    ASSERT_EQ(serialOfNode.size(), 2u);
    ASSERT_TRUE(serialOfNode.count(nodeA) && serialOfNode.count(b.node)) << nodeA << " " << b.node;
    std::vector<Serial> given{serialOfNode[nodeA], serialOfNode[b.node]};
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, (std::vector<Serial>{kFirstSerial, kFirstSerial + kStep}));

    // Each chip holds the image with its serial, every byte of it.
    EXPECT_EQ(eepromA, ImageWithSerial(serialOfNode[nodeA]));
    EXPECT_EQ(eepromB, ImageWithSerial(serialOfNode[b.node]));

    // The record: one row per chip, finished, with every field as burned.
    auto record = OpenProductionRecord(where, OpenMode::ExistingOnly);
    ASSERT_TRUE(record) << record.error();
    auto burns = (*record)->Query({});
    ASSERT_TRUE(burns) << burns.error();
    ASSERT_EQ(burns->size(), 2u);
    for (const BurnRecord& burn : *burns) {
        SCOPED_TRACE(burn.hidrawNode);
        ASSERT_TRUE(serialOfNode.count(burn.hidrawNode));
        EXPECT_EQ(burn.result, BurnResult::Ok);
        EXPECT_EQ(burn.serial, serialOfNode[burn.hidrawNode]);
        EXPECT_EQ(burn.imageHash, image.sha256);
        EXPECT_TRUE(burn.verified);
        EXPECT_EQ(burn.failedStep, "");
        EXPECT_EQ(burn.resultCode, 0);
        EXPECT_TRUE(burn.seconds && *burn.seconds > 0);
        EXPECT_TRUE(burn.seriesId);
    }
    EXPECT_NE(burns->front().hidrawNode, burns->back().hidrawNode);
}

// The window as the operator sees it, offscreen: it starts the watch and
// the burn from its set-up, and its tiles say what the chips went through.
TEST(StationOnVirtualChips, TheWindowShowsEachChipBurnedAndOnePulled)
{
    const QString ini = "/tmp/station-window/station.ini", image = "/tmp/station-window/board.bin";
    std::filesystem::remove_all("/tmp/station-window");
    std::filesystem::create_directories("/tmp/station-window");
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(Image().bytes.data()), kBytes);
    file.close();
    StationSetup setup;
    setup.imagePath = image;
    setup.eepromType = 1;  // 24C04, the virtual chips' 512 bytes
    setup.serialStart = QString::fromStdString(FormatSerial(kFirstSerial));
    setup.record = "/tmp/station-window/record.db";
    setup.vid = kVid;
    setup.pid = kPid + 1;
    ASSERT_TRUE(SaveSetup(setup, ini));

    StationEngine engine(vm::Hidapi(), RealSleeper());
    StationWindow window(engine, ini);
    ASSERT_EQ(window.Watch(), "");
    ASSERT_EQ(window.StartBurning(), "");
    // The record is opened on a thread of its own.
    ASSERT_TRUE(Pump([&] { return !window.Starting(); }));
    ASSERT_EQ(window.StartError(), "");
    vm::VirtualChip a(kVid, kPid + 1, kBytes), b(kVid, kPid + 1, kBytes);
    ASSERT_FALSE(a.Plug().empty()) << a.error;
    ASSERT_FALSE(b.Plug().empty()) << b.error;
    // How many tiles say what.
    auto tilesSaying = [&](const std::function<bool(const QString&)>& says) {
        int saying = 0;
        for (const auto& [socket, tile] : window.Tiles()) saying += says(tile->StateText()) ? 1 : 0;
        return saying;
    };
    auto ok = [](const QString& text) { return text.startsWith("OK "); };
    auto removed = [](const QString& text) { return text.endsWith(" (removed)"); };
    ASSERT_TRUE(Pump([&] { return tilesSaying(ok) == 2 && !engine.Busy(); }));
    EXPECT_EQ(window.Tiles().size(), 2u);
    const std::set<std::string> eeproms{EepromOf(a), EepromOf(b)};
    EXPECT_EQ(eeproms, (std::set<std::string>{ImageWithSerial(kFirstSerial), ImageWithSerial(kFirstSerial + 1)}));

    a.device.reset();
    ASSERT_TRUE(Pump([&] { return tilesSaying(removed) == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(tilesSaying(ok), 2) << "a pulled chip's tile keeps its result";
    window.StopBurning();
    ASSERT_TRUE(Pump([&] { return !engine.Burning(); }));
}

}  // namespace

int main(int argc, char** argv)
{
    PinToCurrentCpu();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const HidapiSession hidapi;
    return RUN_ALL_TESTS();
}
