// SPDX-License-Identifier: MIT
// pelmora-station on a 1366x768 screen (an offscreen screen of that size):
// the whole window, its status line included, is on the screen, and no
// label is cut, idle and while the line runs with its set-up folded.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QGroupBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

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

constexpr QSize kScreen(1366, 768);
constexpr int kPatienceMs = 60000;

// Inside a scrolled area a widget may lie beyond the view: it is scrolled
// to, not cut off.
bool Scrolled(const QWidget* widget)
{
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up); area && area->viewport()->isAncestorOf(widget))
            return true;
    return false;
}

// Every problem of the window as shown, in words; empty when it fits.
QStringList Problems(const QMainWindow& window)
{
    QStringList problems;
    const QRect screen = window.screen()->geometry();
    if (!screen.contains(window.frameGeometry()))
        problems << QString("the window %1,%2 %3x%4 is off the screen")
                        .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height());
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible() || Scrolled(widget) || widget->isWindow())
            continue;
        const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        const QString name = widget->metaObject()->className() + QString(" ") + widget->objectName();
        if (!screen.contains(global) || !window.geometry().contains(global))
            problems << name + " lies outside the screen or the window";
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (!label || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                problems << "label \"" + label->text() + "\" is cut at its foot";
            continue;
        }
        int widest = 0;
        for (const QString& line : label->text().split('\n'))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        if (widest > room.width())
            problems << QString("label \"%1\" needs %2 px and has %3").arg(label->text()).arg(widest).arg(room.width());
    }
    return problems;
}

class StationScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(QApplication::primaryScreen()->geometry().size(), kScreen) << "the test's screen is not set";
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
        ini = dir.filePath("station.ini");
        ASSERT_TRUE(SaveSetup(setup, ini));
    }

    QTemporaryDir dir;
    QString ini;
    FreshStore store{Store::Sqlite};
    SimulatedStation station{8};
};

TEST_F(StationScreenTest, TheWindowFitsIdleAndWhileTheLineRuns)
{
    NoSleep sleeper;
    StationEngine engine(station.backend, sleeper);
    StationWindow window(engine, ini);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.statusBar()->showMessage("Burning into the record " + QString::fromStdString(store.where));
    QTest::qWait(0);
    EXPECT_EQ(Problems(window).join("\n").toStdString(), "") << "idle";
    EXPECT_TRUE(window.statusBar()->isVisible());
    // Room is left for a title bar and a panel of the desktop's.
    constexpr int kDecorations = 40;
    EXPECT_LE(window.height() + kDecorations, kScreen.height());
    EXPECT_LE(window.minimumSizeHint().height() + kDecorations, kScreen.height());
    EXPECT_LE(window.minimumSizeHint().width(), kScreen.width());
    const QWidget* setupBox = window.Tabs()->widget(0)->findChild<QGroupBox*>();
    ASSERT_NE(setupBox, nullptr);
    const int idleSetup = setupBox->height();

    station.Chip(3).CorruptOnRead(0x80, 0x04);
    ASSERT_EQ(StartAndWait(window), "");
    for (const ChipTarget& target : station.Targets())
        engine.Plug(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.Busy(); }, kPatienceMs));
    QTest::qWait(0);
    ASSERT_TRUE(window.Alarmed());
    EXPECT_TRUE(window.Setup()->isHidden()) << "the set-up folds while the line runs";
    EXPECT_EQ(Problems(window).join("\n").toStdString(), "") << "burning, with a failure";
    EXPECT_LT(setupBox->height() * 2, idleSetup) << "the folded set-up gives the tiles its height";

    window.Tabs()->setCurrentWidget(window.Record());
    QTest::qWait(0);
    EXPECT_EQ(Problems(window).join("\n").toStdString(), "") << "the Record tab";

    window.StopBurning();
    QTest::qWait(0);
    EXPECT_FALSE(window.Setup()->isHidden());
    window.Tabs()->setCurrentIndex(0);
    QTest::qWait(0);
    EXPECT_EQ(Problems(window).join("\n").toStdString(), "") << "stopped";
}

}  // namespace

// The screen is the offscreen platform's, made 1366x768 by its config file.
int main(int argc, char** argv)
{
    QTemporaryDir config;
    const QString path = config.filePath("screen.json");
    QFile file(path);
    if (!config.isValid() || !file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QString(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": %1, "height": %2,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(kScreen.width())
                   .arg(kScreen.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
