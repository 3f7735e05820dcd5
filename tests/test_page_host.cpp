// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QTest>

#include <optional>

#include "pages/generic_page.h"
#include "pages/show_write_rom_page.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

class PageHostTest : public WindowFixture {
protected:
    void SetUp() override
    {
        Start();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }

    // Maps a page number to its place in the strip through the tab data; -1 means that no tab
    // leads to that page.
    int TabOf(int page) const
    {
        QTabBar* strip = dlg->pageHost().tabStrip();
        for (int t = 0; t < strip->count(); ++t) {
            if (strip->tabData(t).toInt() == page)
                return t;
        }
        return -1;
    }

    void Click(int page)
    {
        QTabBar* strip = dlg->pageHost().tabStrip();
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(TabOf(page)).center());
    }

    // Visibility also depends on the window, so this is meaningful only because SetUp has shown
    // it.
    bool Shown(int page) const { return dlg->pageHost().page(page)->isVisible(); }
};

TEST_F(PageHostTest, ALeftClickInTheStripShowsThatPageOnly)
{
    Click(PageHost::kWriteRom);
    EXPECT_EQ(dlg->pageHost().currentPage(), PageHost::kWriteRom);
    EXPECT_TRUE(Shown(PageHost::kWriteRom));
    EXPECT_FALSE(Shown(PageHost::kGeneric));

    Click(PageHost::kGeneric);
    EXPECT_TRUE(Shown(PageHost::kGeneric));
    EXPECT_FALSE(Shown(PageHost::kWriteRom));

    Click(PageHost::kGeneric);  // the page already shown stays shown
    EXPECT_TRUE(Shown(PageHost::kGeneric));
}

TEST_F(PageHostTest, OtherButtonsAndTheKeyboardDoNotSwitchThePage)
{
    QTabBar* strip = dlg->pageHost().tabStrip();
    QTest::mouseClick(strip, Qt::RightButton, {}, strip->tabRect(TabOf(PageHost::kWriteRom)).center());
    EXPECT_TRUE(Shown(PageHost::kGeneric));

    strip->setFocus();
    // Starting from the first tab, count - 1 presses reach the last one.
    for (int t = 1; t < strip->count(); ++t)  // on to the last tab
        QTest::keyClick(strip, Qt::Key_Right);
    QTest::keyClick(strip, Qt::Key_End);
    EXPECT_EQ(strip->currentIndex(), TabOf(PageHost::kWriteRom));  // the strip moved ...
    EXPECT_TRUE(Shown(PageHost::kGeneric));                        // ... the page did not
    EXPECT_FALSE(Shown(PageHost::kWriteRom));
    EXPECT_EQ(dlg->pageHost().currentPage(), PageHost::kGeneric);
}

TEST_F(PageHostTest, PagesKeepTheirContentsAcrossASwitch)
{
    auto* product = Control<QLineEdit>(1004);
    product->selectAll();
    QTest::keyClicks(product, "Kept Across");
    auto* target = Control<QComboBox>(1107);
    ChooseItem(target, ShowWriteRomPage::kToEeprom);
    auto* writePid = Control<QLineEdit>(1144);
    writePid->selectAll();
    QTest::keyClicks(writePid, "abcd");

    // Both pages go through a hide and a show, so values kept only while a page is visible would
    // be lost.
    Click(PageHost::kWriteRom);
    Click(PageHost::kGeneric);
    Click(PageHost::kWriteRom);

    EXPECT_EQ(product->text(), "Kept Across");
    EXPECT_EQ(target->currentIndex(), ShowWriteRomPage::kToEeprom);
    EXPECT_EQ(writePid->text(), "abcd");
    // The page's number is checked besides the field's text: abcd must be read as hexadecimal.
    EXPECT_EQ(dlg->pageHost().writeRomPage()->pid(), 0xABCD);
}

// The page area is as large as the largest page needs; every page gets that
// same rectangle, and a switch neither moves nor resizes the window.
TEST_F(PageHostTest, EveryPageGetsTheSameRectangleAndTheWindowKeepsItsSize)
{
    QApplication::processEvents();  // the pending layout requests
    const QRect window = dlg->geometry();
    std::optional<QRect> pageRect;
    // The second round returns to each page after the others have been on top, so a size that
    // drifts with repeated switches is caught as well as one that is wrong at the first show.
    for (int round = 0; round < 2; ++round) {
        for (int page = PageHost::kPageCount - 1; page >= 0; --page) {
            // A number without a page is skipped, since Shown would dereference the null pointer.
            if (dlg->pageHost().page(page) == nullptr)
                continue;
            Click(page);
            // A switch may post layout requests; they must run before the geometry is read, or the
            // old rectangles would be compared.
            QApplication::processEvents();
            // Stops here if the switch failed, as the geometry of a hidden page would say nothing
            // about the layout.
            ASSERT_TRUE(Shown(page));
            EXPECT_EQ(dlg->geometry(), window) << "after switching to page " << page;
            const QRect rect = dlg->pageHost().page(page)->geometry();
            // The first page visited sets the reference, and later pages in both rounds are held
            // to that same rectangle.
            if (!pageRect)
                pageRect = rect;
            EXPECT_EQ(rect, *pageRect) << "page " << page;
            // An equal rectangle is not enough: it must also be at least as wide and as high as
            // this page asks for, so that no page is cut off.
            const QSize hint = dlg->pageHost().page(page)->sizeHint();
            EXPECT_GE(rect.width(), hint.width()) << "page " << page;
            EXPECT_GE(rect.height(), hint.height()) << "page " << page;
        }
    }
}

}  // namespace
