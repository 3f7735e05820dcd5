// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "support/find_control.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/qt_user_services.h"

using namespace pelmora;

namespace {

// Tests the small widgets and helpers that pages are built from: control numbers, edit and track
// bar signals, key filtering, message box parents, the icon and file filters. Each test builds its
// own widgets, hooks counting or recording lambdas to their signals, drives them by direct calls
// or QTest events, and compares the record. Track bar tests show the bar and drain the event loop
// before taking a baseline, because a draw report caused by a paint arrives only once events run.
TEST(Controls, FindControlFindsNumberedDescendants)
{
    QWidget root;
    auto* inner = new QWidget(&root);
    // The edit is a grandchild of root, so the lookup has to descend through inner instead of
    // stopping at direct children.
    auto* edit = new QLineEdit(inner);
    SetControlId(edit, 1020);
    EXPECT_EQ(findControl(&root, 1020), edit);
    EXPECT_EQ(findControl<QLineEdit>(&root, 1020), edit);
    EXPECT_EQ(findControl(&root, 1021), nullptr);
    EXPECT_EQ(ControlId(edit), 1020);
    EXPECT_EQ(ControlId(inner), 0);
}

TEST(Controls, SetEditTextRunsTheChangeHandlingAlsoForTheSameText)
{
    QLineEdit edit;
    // With a limit of 4, the five characters of "161b0" are cut back to "161b".
    edit.setMaxLength(4);
    QStringList seen;
    // QLineEdit emits textChanged only when the text differs, so the second and third entries
    // exist only if SetEditText brings them about itself.
    QObject::connect(&edit, &QLineEdit::textChanged, [&](const QString& text) { seen << text; });
    SetEditText(&edit, "161b");
    SetEditText(&edit, "161b");
    SetEditText(&edit, "161b0");  // cut to the limit: the same text again
    EXPECT_EQ(seen, QStringList({"161b", "161b", "161b"}));
}

TEST(Controls, TrackBarSignalsDrawnOnEverySetPosAndPaint)
{
    TrackBar bar;
    bar.setRangeQuietly(1, 63);
    int drawn = 0;
    QObject::connect(&bar, &TrackBar::drawn, [&] { ++drawn; });
    bar.setPos(0);  // kept in range: shows 1
    EXPECT_EQ(bar.value(), 1);
    // Lower bounds, not exact counts: setPos may signal more than once and still pass.
    EXPECT_GE(drawn, 1);
    const int before = drawn;
    bar.setPos(1);  // no move, still drawn
    EXPECT_GT(drawn, before);

    const int beforePaint = drawn;
    bar.resize(200, 30);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.repaint();
    QCoreApplication::processEvents();  // a paint's drawn() comes right after it
    EXPECT_GT(drawn, beforePaint);
}

// A bar that knows when it is painting.
class PaintWatchingBar : public TrackBar {
public:
    // True only while the base class paints. The handler below reads it at the moment of the
    // signal.
    bool painting = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painting = true;
        TrackBar::paintEvent(event);
        painting = false;
    }
};

// The pages' draw handlers store values, write chip registers and may open
// modal boxes: none of them may run inside a paint.
TEST(Controls, NoDrawHandlerRunsInsideAPaint)
{
    PaintWatchingBar bar;
    bar.setRangeQuietly(0, 15);
    int handled = 0, insidePaint = 0;
    // A lambda connected without a context object runs inside the emit itself, so it sees the flag
    // as it stood when drawn() was sent.
    QObject::connect(&bar, &TrackBar::drawn, [&] {
        ++handled;
        insidePaint += bar.painting ? 1 : 0;
    });
    bar.resize(200, 30);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Reports left over from showing the bar must run before the baseline is taken, or they would
    // add to the count of the three repaints.
    QCoreApplication::processEvents();
    const int before = handled;
    for (int i = 0; i < 3; ++i)
        bar.repaint();  // three paints before the event loop runs: one pass after them
    QCoreApplication::processEvents();
    EXPECT_EQ(handled - before, 1);
    bar.setPos(7);  // a move still reports at once
    // No events are processed between setPos and this check, so the second report can only have
    // come directly from the call.
    EXPECT_EQ(handled - before, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(insidePaint, 0);
}

// One way to move a bar that starts at 0 in the range 0 to 15. The input must leave it at a value
// other than 0.
struct MoveInput {
    const char* name;
    std::function<void(TrackBar&)> input;
    int moves;  // userMoveStarted() signals
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failing
// case would show up as raw bytes.
void PrintTo(const MoveInput& c, std::ostream* os) { *os << c.name; }

class TrackBarMoves : public ::testing::TestWithParam<MoveInput> {};

// What starts a move of the user's, before the value changes: a drag is one
// move however many steps it takes; moves from code are none.
TEST_P(TrackBarMoves, EachUserMoveStartsOnceBeforeItsValue)
{
    TrackBar bar;
    bar.setRangeQuietly(0, 15);
    bar.resize(200, 30);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    // Both signals write to one list, so their order relative to each other can be checked as well
    // as their number.
    std::vector<std::string> seen;
    QObject::connect(&bar, &TrackBar::userMoveStarted, [&] { seen.push_back("start"); });
    QObject::connect(&bar, &QSlider::valueChanged, [&] { seen.push_back("value"); });
    GetParam().input(bar);
    // An input that missed the bar would send no signals, and a case expecting 0 starts would then
    // pass for nothing.
    EXPECT_NE(bar.value(), 0);  // it did move
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "start"), GetParam().moves) << ::testing::PrintToString(seen);
    // Moves from code expect no start, so their record has no leading "start" to look for.
    if (GetParam().moves > 0) {
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), "start");
    }
}

// The last argument turns each case's name into part of the test name, where GoogleTest accepts
// only unique names without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TrackBarMoves,
    ::testing::Values(MoveInput{"Keys", [](TrackBar& b) {
                                    QTest::keyClick(&b, Qt::Key_Right);
                                    QTest::keyClick(&b, Qt::Key_Right);
                                }, 2},
                      MoveInput{"Drag", [](TrackBar& b) {
                                    // While the slider is down, each setSliderPosition is a step
                                    // of the same drag, so four steps must give one start.
                                    b.setSliderDown(true);
                                    for (int p : {3, 6, 9, 12})
                                        b.setSliderPosition(p);
                                    b.setSliderDown(false);
                                }, 1},
                      MoveInput{"MouseDrag", [](TrackBar& b) {
                                    // The style needs range and position to place the handle. They
                                    // are filled in by hand because QSlider's own initStyleOption
                                    // is protected.
                                    QStyleOptionSlider option;
                                    option.initFrom(&b);
                                    option.minimum = b.minimum();
                                    option.maximum = b.maximum();
                                    option.sliderPosition = option.sliderValue = b.value();
                                    const QPoint handle =
                                        b.style()
                                            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &b)
                                            .center();
                                    QTest::mousePress(&b, Qt::LeftButton, {}, handle);
                                    for (int dx : {20, 40, 60, 80})
                                        QTest::mouseMove(&b, handle + QPoint(dx, 0));
                                    QTest::mouseRelease(&b, Qt::LeftButton, {}, handle + QPoint(80, 0));
                                }, 1},
                      MoveInput{"ClickBesideTheHandle", [](TrackBar& b) {
                                    // At value 0 the handle sits at one end; five pixels from the
                                    // right edge is the groove at the other end.
                                    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(b.width() - 5, b.height() / 2));
                                }, 1},
                      MoveInput{"FromCode", [](TrackBar& b) {
                                    b.setValue(5);
                                    b.setPos(9);
                                }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Controls, EnterAndEscapeNeverReachThePage)
{
    QWidget page;
    auto* edit = new QLineEdit(&page);
    int returns = 0;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    // The filter is given the page while the keys go to the edit inside it, so it has to act on
    // the page's descendants too.
    new EnterEscapeFilter(&page);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClicks(edit, "ab");
    EXPECT_EQ(returns, 0);
    EXPECT_EQ(edit->text(), "ab");  // other keys pass
}

// A box sits over the window that owns it; no owner, or one that is no
// widget, means the main window.
TEST(QtUserServices, ABoxSitsOverTheWindowThatOwnsIt)
{
    // Being both a widget and an OwnerWindow, this type can serve as a box's parent; a bare
    // OwnerWindow cannot and falls back to the main window.
    struct OwnerWidget : QWidget, OwnerWindow {};
    QWidget mainWindow;
    OwnerWidget page;
    const OwnerWindow notAWidget;
    QtUserServices services(&mainWindow);
    const struct {
        const char* what;
        Owner owner;
        QWidget* parent;
    } cases[] = {
        {"a page", &page, &page},
        {"the main window", nullptr, &mainWindow},
        {"no widget", &notAWidget, &mainWindow},
        {"a widget through OwnerOf", OwnerOf(&page), &page},
        {"a plain widget through OwnerOf", OwnerOf(&mainWindow), &mainWindow},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a parent found in an earlier round cannot satisfy this one.
        QWidget* parent = nullptr;
        // MessageBox blocks until it is answered. The timer is queued first and fires in the box's
        // own event loop, where it notes the parent and clicks Ok to let the call return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            parent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(services.MessageBox(c.owner, "text", Buttons::Ok), Answer::Ok) << c.what;
        EXPECT_EQ(parent, c.parent) << c.what;
    }
}

TEST(Controls, TheApplicationIconHasItsRenders)
{
    const QIcon icon = AppIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    // No 48-pixel render is demanded: QIcon can scale a larger one down.
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

struct FilterCase {
    const char* filter;
    QStringList expected;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << '"' << c.filter << '"'; }

class ConvertFileFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ConvertFileFilterTest, TurnsPairsIntoQtFilters)
{
    EXPECT_EQ(ConvertFileFilter(GetParam().filter), GetParam().expected);
}

// The first case's descriptions already hold their patterns and stay as they are. "Images" has
// none, so "*.bin;*.hex" is appended in parentheses with a space for the semicolon. An empty
// filter gives an empty list, not a list with one empty entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFileFilterTest,
    ::testing::Values(FilterCase{"bin file(*.bin)|*.bin|hex file (*.hex)|*.hex||",
                                 {"bin file(*.bin)", "hex file (*.hex)"}},
                      FilterCase{"hex file(*.hex)|*.hex||", {"hex file(*.hex)"}},
                      FilterCase{"Images|*.bin;*.hex||", {"Images (*.bin *.hex)"}},
                      FilterCase{"", {}}));

}  // namespace
