// SPDX-License-Identifier: MIT
#include "app/page_host.h"

#include <functional>

#include <QFrame>
#include <QMouseEvent>
#include <QStackedLayout>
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
    default: return nullptr;  // pages still to come
    }
}

void PageHost::initPages()
{
    currentPage_ = kGeneric;
    for (int i = 0; i < kPageCount; ++i) {
        TabPage* page = createPage(i);
        if (page == nullptr)
            continue;
        pages_[static_cast<std::size_t>(i)] = page;
        const int tab = strip_->addTab(tr(caption(i)));
        strip_->setTabData(tab, i);
        // The stacked layout sizes the area by the largest page, shown or
        // not, and gives every page the whole area.
        pageLayout_->addWidget(page);
    }
    if (QWidget* page = this->page(currentPage_))
        pageLayout_->setCurrentWidget(page);
    update();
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

TabPage* PageHost::page(int index) const
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

GenericPage* PageHost::Generic() const { return static_cast<GenericPage*>(page(kGeneric)); }
ShowWriteRomPage* PageHost::writeRomPage() const { return static_cast<ShowWriteRomPage*>(page(kWriteRom)); }

}  // namespace pelmora
