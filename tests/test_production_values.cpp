// SPDX-License-Identifier: MIT
// The small values of the production record: serial numbers as text and as
// image bytes, times as text and the image hash.
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include "common/wide_text.h"
#endif

#include "image/codecs.h"
#include "image/defaults.h"
#include "production/image_hash.h"
#include "production/production_record.h"
#include "production/serial.h"

using namespace pelmora;
using namespace pelmora::production;

namespace {

TEST(SerialText, ParsesUpToTwelveHexDigits)
{
    struct Case {
        const char* text;
        std::optional<Serial> serial;
    };
    const Case cases[] = {
        {"0", 0},
        {"1a2B", 0x1A2B},
        {"0x10", 0x10},
        {"0X10", 0x10},
        {"ffffffffffff", kLastSerial},
        {"000000000001", 1},
        {"1000000000000", std::nullopt},  // 13 digits: more than six bytes
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"12g4", std::nullopt},
        {"-1", std::nullopt},
        {" 12", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSerial(c.text), c.serial) << c.text;
}

TEST(SerialText, FormatsTwelveLowerCaseDigits)
{
    EXPECT_EQ(FormatSerial(0), "000000000000");
    EXPECT_EQ(FormatSerial(0xABCDEF), "000000abcdef");
    EXPECT_EQ(FormatSerial(kLastSerial), "ffffffffffff");
    EXPECT_EQ(ParseSerial(FormatSerial(0x123456789ABC)), 0x123456789ABCu);
}

TEST(SerialInImage, FirstByteIsMostSignificantAndNoOtherBitMoves)
{
    RomImageBytes image{};
    image.fill(0xA5);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    image[1] = 0x63;  // bit 1: the serial number control, which must stay as it is
    const RomImageBytes before = image;

    WriteSerial(image, 0x0102030405A6);

    const std::uint8_t expected[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xA6};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(image[28 + i], expected[i]) << i;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i < 28 || i > 33) {
            ASSERT_EQ(image[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(ReadSerial(image), 0x0102030405A6u);
}

TEST(ImageHash, IsSha256)
{
    const std::string abc = "abc";
    EXPECT_EQ(Sha256Hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Two blocks: the padding crosses into a second one.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex({reinterpret_cast<const std::uint8_t*>(two.data()), two.size()}),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A 24C02 image of 0xFF, as `sha256sum` gives for such a .bin file.
    const std::vector<std::uint8_t> erased(256, 0xFF);
    EXPECT_EQ(Sha256Hex(erased).size(), 64u);
    EXPECT_NE(Sha256Hex(erased), Sha256Hex(std::vector<std::uint8_t>(255, 0xFF)));
}

TEST(TimeText, RoundTripsWithMilliseconds)
{
    const TimePoint time = TimePoint(std::chrono::seconds(1714557600)) + std::chrono::milliseconds(123);
    EXPECT_EQ(FormatUtc(time), "2024-05-01T10:00:00.123Z");
    EXPECT_EQ(ParseUtc("2024-05-01T10:00:00.123Z"), time);
}

TEST(TimeText, ParsesTheBoundsLogTakes)
{
    const TimePoint day = TimePoint(std::chrono::seconds(1714521600));  // 2024-05-01 00:00 UTC
    struct Case {
        const char* text;
        std::optional<TimePoint> time;
    };
    const Case cases[] = {
        {"2024-05-01", day},
        {"2024-05-01T10:30", day + std::chrono::minutes(630)},
        {"2024-05-01 10:30:15", day + std::chrono::seconds(37815)},
        {"2024-05-01T10:30:15Z", day + std::chrono::seconds(37815)},
        {"2024-02-29", TimePoint(std::chrono::seconds(1709164800))},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-05-01T25:00", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-05-01T10:30:15+02:00", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUtc(c.text), c.time) << c.text;
}

#ifdef _WIN32
TEST(RecordPlace, DefaultIsInTheUsersLocalAppData)
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const std::filesystem::path expected = std::filesystem::path(local) / L"Pelmora" / L"production.db";
    EXPECT_EQ(std::filesystem::path(Widen(DefaultRecordPath())), expected);
}
#else
TEST(RecordPlace, DefaultFollowsXdgStateHome)
{
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keepState = savedState ? savedState : "";
    const std::string keepHome = savedHome ? savedHome : "";

    setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(DefaultRecordPath(), "/var/tmp/state/pelmora/production.db");
    setenv("HOME", "/home/line", 1);
    setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as XDG says
    EXPECT_EQ(DefaultRecordPath(), "/home/line/.local/state/pelmora/production.db");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(DefaultRecordPath(), "/home/line/.local/state/pelmora/production.db");

    savedState ? setenv("XDG_STATE_HOME", keepState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    savedHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
}
#endif

TEST(RecordPlace, PostgresUrisAreTold)
{
    EXPECT_TRUE(IsPostgresUri("postgresql://db/prod"));
    EXPECT_TRUE(IsPostgresUri("postgres://db/prod"));
    EXPECT_FALSE(IsPostgresUri("/var/lib/prod.db"));
    EXPECT_FALSE(IsPostgresUri("postgresql.db"));
}

TEST(BurnResultText, RoundTrips)
{
    for (const BurnResult result : {BurnResult::Reserved, BurnResult::Ok, BurnResult::Failed})
        EXPECT_EQ(ParseBurnResult(ToText(result)), result);
    EXPECT_EQ(ParseBurnResult("spoiled"), std::nullopt);
}

}  // namespace
