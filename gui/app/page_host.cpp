// SPDX-License-Identifier: MIT
#include "app/page_host.h"

#include <algorithm>
#include <functional>

#include <QFrame>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "widgets/controls.h"
#include "pages/agc_ir_page.h"
#include "pages/generic_page.h"
#include "pages/i2c_initial_page.h"
#include "pages/show_write_rom_page.h"
#include "pages/eq_gain_page.h"
#include "pages/three_d_page.h"

namespace pelmora {

namespace {

// The tab captions by page index, in English; the tabs show them translated.
constexpr std::array<const char*, PageHost::kPageCount> kCaptions{
    QT_TRANSLATE_NOOP("pelmora::PageHost", "Generic"),       QT_TRANSLATE_NOOP("pelmora::PageHost", "EQ Gain"),
    QT_TRANSLATE_NOOP("pelmora::PageHost", "I2C Initial"),   QT_TRANSLATE_NOOP("pelmora::PageHost", "AGC/IR Option"),
    QT_TRANSLATE_NOOP("pelmora::PageHost", "3D Option"),     QT_TRANSLATE_NOOP("pelmora::PageHost", "Show/Write ROM"),
};

// A tab strip that tells its host after it has handled a left-button press.
class PressReportingStrip : public QTabBar {
public:
    PressReportingStrip(QWidget* parent, std::function<void()> pressed) : QTabBar(parent), pressed_(std::move(pressed)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QTabBar::mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            pressed_();
    }

private:
    std::function<void()> pressed_;
};

// Takes exactly the room the pages will need while they are still to come.
class ReservedSpace : public QWidget {
public:
    ReservedSpace(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

private:
    QSize size_;
};

}  // namespace

PageHost::PageHost(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), strip_(new PressReportingStrip(this, [this] { onStripPressed(); })), area_(new QFrame(this))
{
    SetControlId(this, ids::main::kPageHost);
    strip_->setDrawBase(false);
    strip_->setExpanding(false);
    strip_->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    layout->addWidget(area_, 1);
    area_->setObjectName("pageArea");
    pageLayout_ = new QStackedLayout(area_);
    pageLayout_->setContentsMargins(6, 6, 6, 6);
    area_->setFrameShape(QFrame::StyledPanel);
}

const char* PageHost::caption(int index) { return kCaptions.at(static_cast<std::size_t>(index)); }

TabPage* PageHost::createPage(int index)
{
    switch (index) {
    case kGeneric: return new GenericPage(context_, area_);
    case kI2cInitial: return new I2cInitialPage(context_, area_);
    case kAgcIrOption: return new AgcIrPage(context_, area_);
    case kWriteRom: return new ShowWriteRomPage(context_, area_);
    case kEqGain: return new EqGainPage(context_, area_);
    case kThreeDOption: return new ThreeDPage(context_, area_);
    default: return nullptr;
    }
}

void PageHost::initPages(const PageAreaCache* cache)
{
    currentPage_ = kGeneric;
    for (int i = 0; i < kPageCount; ++i) {
        const int tab = strip_->addTab(tr(caption(i)));
        strip_->setTabData(tab, i);
    }
    if (cache != nullptr)
        cache_ = *cache;
    cachedSize_ = cache_ ? cache_->read() : std::nullopt;
    buildPage(currentPage_);
    if (cachedSize_) {
        reserve_ = new ReservedSpace(*cachedSize_, area_);
        pageLayout_->addWidget(reserve_);
    } else {
        buildRemainingPages();
    }
    settleAfterPaint_ = cache_.has_value();
    settled_ = !settleAfterPaint_;
    pageLayout_->setCurrentWidget(pages_[static_cast<std::size_t>(currentPage_)]);
    update();
}

bool PageHost::allPagesBuilt() const
{
    return std::all_of(pages_.begin(), pages_.end(), [](const TabPage* page) { return page != nullptr; });
}

void PageHost::buildPage(int index)
{
    TabPage* page = createPage(index);
    pages_[static_cast<std::size_t>(index)] = page;
    // The stacked layout sizes the area by the largest page, shown or not,
    // and gives every page the whole area.
    pageLayout_->addWidget(page);
    emit pageCreated(index, page);
}

void PageHost::buildRemainingPages()
{
    // A page that asks for another while it is made gets what exists, as
    // when every page is built at once.
    building_ = true;
    for (int i = 0; i < kPageCount; ++i)
        if (pages_[static_cast<std::size_t>(i)] == nullptr)
            buildPage(i);
    building_ = false;
    if (reserve_ != nullptr) {
        pageLayout_->removeWidget(reserve_);
        delete reserve_;
        reserve_ = nullptr;
    }
}

// The first paint has put the window on the screen: the pages still to come
// are built next, before the window sees its first input, and the cache
// learns the size the shown window really needs.
void PageHost::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (settleAfterPaint_) {
        settleAfterPaint_ = false;
        QTimer::singleShot(0, this, [this] {
            if (reserve_ != nullptr)
                buildRemainingPages();
            const QSize size = largestPageSize();
            if (cachedSize_ != size)
                cache_->write(size);  // a cache: without it the next start builds every page first
            settled_ = true;
        });
    }
}

QSize PageHost::largestPageSize() const
{
    // As QStackedLayout::sizeHint() takes it; no page ignores its hint.
    QSize size(0, 0);
    for (const TabPage* page : pages_)
        size = size.expandedTo(page->sizeHint());
    return size;
}

void PageHost::selectPage(int index)
{
    QWidget* page = this->page(index);
    if (page == nullptr)
        return;
    currentPage_ = index;
    pageLayout_->setCurrentWidget(page);
    page->setFocus();
}

void PageHost::onStripPressed()
{
    const int tab = strip_->currentIndex();
    if (tab >= 0)
        selectPage(strip_->tabData(tab).toInt());
}

TabPage* PageHost::page(int index)
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    if (reserve_ != nullptr && !building_)
        buildRemainingPages();  // asked for before the first paint came
    return pages_[static_cast<std::size_t>(index)];
}

GenericPage* PageHost::Generic() { return static_cast<GenericPage*>(page(kGeneric)); }
ShowWriteRomPage* PageHost::writeRomPage() { return static_cast<ShowWriteRomPage*>(page(kWriteRom)); }

}  // namespace pelmora
