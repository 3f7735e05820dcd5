/*
 * Drives the tab control of a visible dialog with simulated mouse clicks and key presses, then
 * reads back which page shows. The fixture opens the dialog and waits for its window to be
 * exposed; the helpers turn a page number into a tab position and click there. The cases keep two
 * states apart: the strip's current tab, which keys can move, and the page on show, which follows
 * a left click. Edits made before a series of switches must still be there afterwards.
 */
#include <QTest>

#include "pages/dlg_generic.h"
#include "pages/dlg_write_rom.h"
#include "support/dlg_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

class TabCtrlTest : public DlgFixture {
protected:
    void SetUp() override
    {
        Start();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }

    // The page number is stored as the tab's data, so a tab's position need not equal it. The
    // result is -1 when no tab carries the number, and Click has no tab to aim at then.
    int TabOf(int page) const
    {
        QTabBar* strip = dlg->TabCtrl().Strip();
        for (int t = 0; t < strip->count(); ++t) {
            if (strip->tabData(t).toInt() == page)
                return t;
        }
        return -1;
    }

    void Click(int page)
    {
        QTabBar* strip = dlg->TabCtrl().Strip();
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(TabOf(page)).center());
    }

    bool Shown(int page) const { return dlg->TabCtrl().Page(page)->isVisible(); }
};

TEST_F(TabCtrlTest, ALeftClickInTheStripShowsThatPageOnly)
{
    Click(CMyTabCtrl::kWriteRom);
    EXPECT_EQ(dlg->TabCtrl().CurrentPage(), CMyTabCtrl::kWriteRom);
    EXPECT_TRUE(Shown(CMyTabCtrl::kWriteRom));
    EXPECT_FALSE(Shown(CMyTabCtrl::kGeneric));

    Click(CMyTabCtrl::kGeneric);
    EXPECT_TRUE(Shown(CMyTabCtrl::kGeneric));
    EXPECT_FALSE(Shown(CMyTabCtrl::kWriteRom));

    Click(CMyTabCtrl::kGeneric);  // the page already shown stays shown
    EXPECT_TRUE(Shown(CMyTabCtrl::kGeneric));
}

TEST_F(TabCtrlTest, OtherButtonsAndTheKeyboardDoNotSwitchThePage)
{
    QTabBar* strip = dlg->TabCtrl().Strip();
    QTest::mouseClick(strip, Qt::RightButton, {}, strip->tabRect(TabOf(CMyTabCtrl::kWriteRom)).center());
    EXPECT_TRUE(Shown(CMyTabCtrl::kGeneric));

    strip->setFocus();
    for (int tab = 1; tab < strip->count(); ++tab)  // to the last tab, however many there are
        QTest::keyClick(strip, Qt::Key_Right);
    QTest::keyClick(strip, Qt::Key_End);
    EXPECT_EQ(strip->currentIndex(), TabOf(CMyTabCtrl::kWriteRom));  // the strip moved ...
    EXPECT_TRUE(Shown(CMyTabCtrl::kGeneric));                        // ... the page did not
    EXPECT_FALSE(Shown(CMyTabCtrl::kWriteRom));
    EXPECT_EQ(dlg->TabCtrl().CurrentPage(), CMyTabCtrl::kGeneric);
}

TEST_F(TabCtrlTest, PagesKeepTheirContentsAcrossASwitch)
{
    auto* product = Control<QLineEdit>(1004);
    product->selectAll();
    QTest::keyClicks(product, "Kept Across");
    auto* target = Control<QComboBox>(1107);
    ChooseItem(target, CDlgWriteRom::kToEeprom);
    auto* writePid = Control<QLineEdit>(1144);
    writePid->selectAll();
    QTest::keyClicks(writePid, "abcd");

    // The write page is shown, hidden and shown again, so a page rebuilt on a switch would lose
    // the typed text.
    Click(CMyTabCtrl::kWriteRom);
    Click(CMyTabCtrl::kGeneric);
    Click(CMyTabCtrl::kWriteRom);

    EXPECT_EQ(product->text(), "Kept Across");
    EXPECT_EQ(target->currentIndex(), CDlgWriteRom::kToEeprom);
    EXPECT_EQ(writePid->text(), "abcd");
    // The typed abcd must parse as hexadecimal, giving 0xABCD.
    EXPECT_EQ(dlg->TabCtrl().WriteRom()->Pid(), 0xABCD);
}

}  // namespace
