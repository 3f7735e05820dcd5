// SPDX-License-Identifier: MIT
// The page host: a tab strip over the pages, one page shown at a time. The
// page table has fixed indices (0 Generic, 1 EQ Gain, 2 I2C Initial,
// 3 AGC/IR Option, 4 3D Option, 5 Show/Write ROM); an index whose page is not
// built yet has no page and no tab. Only a left-button press in the strip
// switches the page; the keyboard moves the strip's selection, not the page.
// Every page gets the same rectangle, as large as the largest page needs, so
// a page switch never moves or resizes the window.
#pragma once

#include <array>

#include <QFrame>
#include <QStackedLayout>
#include <QTabBar>
#include <QWidget>

#include "pages/page_context.h"
#include "pages/tab_page.h"

namespace pelmora {

class GenericPage;
class ShowWriteRomPage;

class PageHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = pelmora::kPageCount;
    enum Index {
        kGeneric = kGenericPage, kEqGain = kEqGainPage, kI2cInitial = kI2cInitialPage,
        kAgcIrOption = kAgcIrOptionPage, kThreeDOption = kThreeDOptionPage, kWriteRom = kWriteRomPage,
    };

    PageHost(PageContext& context, QWidget* parent);

    // Creates the pages in index order (each reads the image as it starts),
    // one tab per page, and shows page 0.
    void initPages();
    // Shows the page at `index`; an index without a page changes nothing.
    void selectPage(int index);
    int currentPage() const { return currentPage_; }

    // The page at a fixed index, nullptr while it does not exist.
    TabPage* page(int index) const;
    GenericPage* Generic() const;
    ShowWriteRomPage* writeRomPage() const;
    QTabBar* tabStrip() const { return strip_; }

    static const char* caption(int index);

private:
    TabPage* createPage(int index);
    void onStripPressed();

    PageContext& context_;
    QTabBar* strip_;
    QFrame* area_;
    QStackedLayout* pageLayout_ = nullptr;
    std::array<TabPage*, kPageCount> pages_{};
    int currentPage_ = 0;
};

}  // namespace pelmora
