// SPDX-License-Identifier: MIT
// The window in Simplified Chinese: the translation file covers every text
// of the window, keeps the values the texts carry, and reaches the window,
// its tabs and its boxes; English stays as the code says it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "app/main_window.h"
#include "app/page_host.h"
#include "app/translations.h"
#include "pages/control_ids.h"
#include "sim/simulated_hid_backend.h"
#include "support/find_control.h"
#include "widgets/shown_text.h"

QT_BEGIN_NAMESPACE
// Failures show the texts, not their UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }
QT_END_NAMESPACE

using namespace pelmora;

namespace {

const QString kTsFile = QStringLiteral(PELMORA_SOURCE_DIR "/gui/translations/pelmora_zh_CN.ts");

struct Message {
    QString translation;
    bool finished = true;
};
using Key = std::pair<QString, QString>;  // context, source
using Messages = std::map<Key, Message>;

Messages ReadTs(const QString& path)
{
    Messages messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            const bool finished = xml.attributes().value("type").isEmpty();
            messages[{context, source}] = {xml.readElementText(), finished};
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

// The printf conversions and %N markers of a text, in order.
QStringList Placeholders(const QString& text)
{
    // A printf conversion first: "%03x" is one, not a "%03" and an "x".
    static const QRegularExpression marker(R"(%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXcs]|\d+))");
    QStringList out;
    for (const QRegularExpressionMatch& m : marker.globalMatch(text))
        out << m.captured(0);
    return out;
}

const Messages& Shipped()
{
    static const Messages messages = ReadTs(kTsFile);
    return messages;
}

// The texts of the code as they stand now, gathered into a copy of the file.
TEST(TranslationFile, EveryTextOfTheWindowHasAFinishedTranslation)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath("pelmora_zh_CN.ts");
    ASSERT_TRUE(QFile::copy(kTsFile, copy));
    QProcess lupdate;
    lupdate.setWorkingDirectory(PELMORA_SOURCE_DIR);
    lupdate.start(PELMORA_LUPDATE, {"-no-obsolete", "-locations", "none", "gui", "-ts", copy});
    ASSERT_TRUE(lupdate.waitForFinished(-1));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    const Messages now = ReadTs(copy);
    ASSERT_FALSE(now.empty());
    for (const auto& [key, message] : now) {
        EXPECT_TRUE(message.finished && !message.translation.isEmpty())
            << "no translation of \"" << key.second.toStdString() << "\" in " << key.first.toStdString();
        EXPECT_TRUE(Shipped().count(key)) << "new text \"" << key.second.toStdString() << "\" in "
                                          << key.first.toStdString() << ": run the update_translations target";
    }
    for (const auto& [key, message] : Shipped())
        EXPECT_TRUE(now.count(key)) << "\"" << key.second.toStdString() << "\" in " << key.first.toStdString()
                                    << " is no longer in the code";
}

TEST(TranslationFile, TranslationsKeepTheValuesOfTheirTexts)
{
    ASSERT_FALSE(Shipped().empty());
    for (const auto& [key, message] : Shipped()) {
        QStringList source = Placeholders(key.second);
        QStringList translation = Placeholders(message.translation);
        // %1 %2 may change places in a sentence; printf conversions may not.
        if (key.first != kShownTextContext) {
            source.sort();
            translation.sort();
        }
        EXPECT_EQ(translation, source) << key.second.toStdString() << " -> " << message.translation.toStdString();
    }
}

// Texts with values are matched at run time against ShownText's patterns: a
// pattern it does not know would stay English however well translated.
TEST(TranslationFile, EveryTextWithValuesShownByTheWindowIsAPatternItKnows)
{
    const QStringList patterns = ShownTextPatterns();
    for (const auto& [key, message] : Shipped()) {
        if (key.first == kShownTextContext && !Placeholders(key.second).isEmpty()) {
            EXPECT_TRUE(patterns.contains(key.second)) << key.second.toStdString();
        }
    }
    for (const QString& pattern : patterns)
        EXPECT_TRUE(Shipped().count({kShownTextContext, pattern})) << pattern.toStdString();
}

// Installs the translations start-up installs for `locale`, and takes them
// away again after the test.
class Translated : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // What the translation file says for a text.
    static QString Zh(const char* context, const char* source)
    {
        const auto it = Shipped().find({context, source});
        return it == Shipped().end() ? QString() : it->second.translation;
    }
};

// Start-up passes the desktop's locale; ctest runs this under
// LANG=zh_CN.UTF-8 as test_translation_desktop_locale. Elsewhere it skips,
// unless PELMORA_REQUIRE_ZH=1 (CI), where it fails.
TEST_F(Translated, AChineseDesktopGetsTheChineseWindow)
{
    if (QLocale::system().language() != QLocale::Chinese) {
        if (qEnvironmentVariable("PELMORA_REQUIRE_ZH") == u"1")
            FAIL() << "a Chinese desktop is required (PELMORA_REQUIRE_ZH=1) but the locale is "
                   << QLocale::system().name().toStdString();
        GTEST_SKIP() << "run under LANG=zh_CN.UTF-8";
    }
    ASSERT_TRUE(InstallTranslations(*qApp, QLocale::system()));
    EXPECT_EQ(QCoreApplication::translate("pelmora::PageHost", "Generic"), Zh("pelmora::PageHost", "Generic"));
}

TEST_F(Translated, EnglishAndTheCLocaleKeepTheTextsOfTheCode)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        EXPECT_FALSE(InstallTranslations(*qApp, locale)) << locale.name().toStdString();
        for (const char* english :
             {"No data load!", "Set register 0x01f fail!", "Generic setting · header.UsbVid = 0x0c76",
              "Can not open the device!\n/dev/hidraw3: Permission denied. To give your desktop user access, install "
              "the udev rule (see README) and re-plug the chip."}) {
            EXPECT_EQ(ShownText(english), english);
        }
    }
}

struct Filled {
    const char* english;
    const char* pattern;    // its source in the translation file
    QStringList values;     // as they stand in the English text, in order
};

TEST_F(Translated, TextsWithValuesAreTranslatedWithTheirValues)
{
    ASSERT_TRUE(InstallTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    const Filled cases[] = {
        {"Loading data from EEPROM fail!(3)", "Loading data from EEPROM fail!(%d)", {"3"}},
        {"Set register 0x01f fail! Synchronize mode disable!", "Set register 0x%03x fail! Synchronize mode disable!",
         {"01f"}},
        {"Set register 0x1f0 fail!", "Set register 0x%03x fail!", {"1f0"}},
        {"HidD_SetOutputReport Failed! \nError code: 0x0000001f", "%s Failed! \nError code: 0x%.8x",
         {"HidD_SetOutputReport", "0000001f"}},
        {"Writing data to EEPROM......42%", "Writing data to EEPROM......%d%%", {"42"}},
        {"File length is only 16 bytes, the remaining 240 bytes used to add 0xff",
         "File length is only %d bytes, the remaining %d bytes used to add 0xff", {"16", "240"}},
    };
    for (const Filled& c : cases) {
        QString expected = Zh("ShownText", c.pattern);
        ASSERT_FALSE(expected.isEmpty()) << c.pattern;
        QStringList values = c.values;
        for (const QString& placeholder : Placeholders(expected))
            expected.replace(expected.indexOf(placeholder), placeholder.size(),
                             placeholder == "%%" ? QString("%") : values.takeFirst());
        EXPECT_EQ(ShownText(c.english), expected) << c.english;
    }
}

// Every pattern, its conversions filled with plain values, comes back
// translated with the same values: no pattern is passed over before it is
// tried.
TEST_F(Translated, EveryPatternFilledIsTranslated)
{
    ASSERT_TRUE(InstallTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    for (const QString& pattern : ShownTextPatterns()) {
        QString english = pattern;
        QString expected = Zh("ShownText", pattern.toUtf8().constData());
        ASSERT_FALSE(expected.isEmpty()) << pattern.toStdString();
        int n = 0;
        for (const QString& placeholder : Placeholders(pattern)) {
            const QString value = placeholder == "%%" ? QString("%") : QString("v%1").arg(n++);
            english.replace(english.indexOf(placeholder), placeholder.size(), value);
            expected.replace(expected.indexOf(placeholder), placeholder.size(), value);
        }
        EXPECT_EQ(ShownText(english.toStdString()), expected) << english.toStdString();
    }
}

TEST_F(Translated, AValueThatIsItselfAKnownTextIsTranslatedToo)
{
    ASSERT_TRUE(InstallTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    const QString shown = ShownText("Loading data from Intel HEX file fail! Cannot read it: Out of memory");
    EXPECT_TRUE(shown.endsWith(Zh("ShownText", "Out of memory"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Loading")) << shown.toStdString();
    // The dump names a byte's record in a text whose pattern reads the same in
    // both languages.
    EXPECT_EQ(ShownText("Generic setting · header.UsbVid = 0x0c76"),
              Zh("ShownText", "Generic setting") + " · header.UsbVid = 0x0c76");
    // A gain's readout in dB stays with its value.
    EXPECT_EQ(ShownText("EQ bank · eq_bank[0].Gain[1] = 0x800 (+6.0 dB)"),
              Zh("ShownText", "EQ bank") + " · eq_bank[0].Gain[1] = 0x800 (+6.0 dB)");
    // Unknown values (a device path, an error of the system) stay as they are.
    const QString device = ShownText("Set register 0xabc fail!");
    EXPECT_TRUE(device.contains("0xabc")) << device.toStdString();
    EXPECT_NE(device, "Set register 0xabc fail!");
}

TEST_F(Translated, TheWindowShowsItsTabsAndItsBoxesInChinese)
{
    ASSERT_TRUE(InstallTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
    QTemporaryDir folder;
    SimulatedHidBackend backend;  // no device is touched; the boxes are Qt's own
    MainWindowOptions options;
    options.backend = &backend;
    options.settingsPath = folder.filePath("pelmora.ini").toStdString();
    MainWindow window(options);
    window.show();

    QTabBar* tabs = window.pageHost().tabStrip();
    ASSERT_EQ(tabs->count(), int(PageHost::kPageCount));
    for (int tab = 0; tab < tabs->count(); ++tab) {
        const char* english = PageHost::caption(tabs->tabData(tab).toInt());
        const QString chinese = Zh("pelmora::PageHost", english);
        EXPECT_NE(chinese, english);
        EXPECT_EQ(tabs->tabText(tab), chinese);
    }
    EXPECT_EQ(window.statusText(), Zh("ShownText", "No data load!"));

    // A wrong character in the device ID: the real box, read while it shows.
    QString boxText;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->close();
        }
    });
    findControl<QLineEdit>(&window, ids::main::kReadPid)->setText("12g4");
    EXPECT_EQ(boxText, Zh("ShownText", "Invalid character"));
    EXPECT_FALSE(boxText.isEmpty());
}

}  // namespace
