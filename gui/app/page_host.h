// SPDX-License-Identifier: MIT
// The page host: a tab strip over the pages, one page shown at a time. The
// page table has fixed indices (0 Generic, 1 EQ Gain, 2 I2C Initial,
// 3 AGC/IR Option, 4 3D Option, 5 Show/Write ROM). Only a left-button press
// in the strip switches the page; the keyboard moves the strip's selection,
// not the page. Every page gets the same rectangle, as large as the largest
// page needs, so a page switch never moves or resizes the window.
//
// Building the pages is most of the window's start-up. Given a cache that
// knows the page area's size, the host builds only page 0 before the window
// first shows, keeps the area at the cached size, and builds the other pages
// right after its first paint, or at once when one of them is asked for.
#pragma once

#include <array>
#include <optional>

#include <QFrame>
#include <QStackedLayout>
#include <QTabBar>
#include <QWidget>

#include "app/page_area_cache.h"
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

    // One tab per page, page 0 shown. Creates the pages in index order (each
    // reads the image as it starts): all of them now, or, when `cache` knows
    // the area's size, page 0 now and the others after the first paint. Once
    // all exist, the cache learns their size if it had another.
    void initPages(const PageAreaCache* cache = nullptr);
    bool allPagesBuilt() const;
    // Nothing left to do after the first paint: every page built and the
    // cache (if any) told their size.
    bool settled() const { return settled_; }
    // Shows the page at `index`; an index out of range changes nothing.
    void selectPage(int index);
    int currentPage() const { return currentPage_; }

    // The page at a fixed index (built now if it was still to come);
    // nullptr for an index out of range.
    TabPage* page(int index);
    GenericPage* Generic();
    ShowWriteRomPage* writeRomPage();
    QTabBar* tabStrip() const { return strip_; }

    static const char* caption(int index);

signals:
    // A page exists now: before the window shows, or later for a deferred one.
    void pageCreated(int index, TabPage* page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TabPage* createPage(int index);
    void buildPage(int index);
    void buildRemainingPages();
    // What the pages need of the area, without its margins.
    QSize largestPageSize() const;
    void onStripPressed();

    PageContext& context_;
    QTabBar* strip_;
    QFrame* area_;
    QStackedLayout* pageLayout_ = nullptr;
    std::array<TabPage*, kPageCount> pages_{};
    int currentPage_ = 0;
    QWidget* reserve_ = nullptr;  // holds the cached size while pages are to come
    std::optional<PageAreaCache> cache_;
    std::optional<QSize> cachedSize_;  // what the cache held at the start
    bool settleAfterPaint_ = false;
    bool settled_ = true;
    bool building_ = false;
};

}  // namespace pelmora
