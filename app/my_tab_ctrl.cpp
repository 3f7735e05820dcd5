/*
 * Shows one page at a time below a strip of tabs. InitPages creates the pages, keeps each in
 * pages_ under its page index and stores that index in the data of its tab, so a tab's position
 * need not equal its page index. A left press on the strip runs OnStripPressed, which turns the
 * current tab back into a page index for SelectPage; that raises the page in the stacked layout
 * and gives it the focus.
 */
#include "app/my_tab_ctrl.h"

#include <functional>

#include <QFrame>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "widgets/controls.h"
#include "pages/dlg_agc_ir_opt.h"
#include "pages/dlg_generic.h"
#include "pages/dlg_i2c_initial.h"
#include "pages/dlg_write_rom.h"
#include "pages/dlg_eq_gain.h"
#include "pages/dlg_3d_opt.h"

namespace pelmora {

namespace {

// The tab captions by page index.
constexpr std::array<const char*, CMyTabCtrl::kPageCount> kCaptions{
    "Generic", "EQ Gain", "I2C Initial", "AGC/IR Option", "3D Option", "Show/Write ROM",
};

// A tab strip that tells its host after it has handled a left-button press.
class PressReportingStrip : public QTabBar {
public:
    PressReportingStrip(QWidget* parent, std::function<void()> pressed) : QTabBar(parent), pressed_(std::move(pressed)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class goes first because it moves the current tab; the callback reads
        // currentIndex() and would otherwise see the tab being left.
        QTabBar::mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            pressed_();
    }

private:
    std::function<void()> pressed_;
};

}  // namespace

CMyTabCtrl::CMyTabCtrl(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), strip_(new PressReportingStrip(this, [this] { OnStripPressed(); })), area_(new QFrame(this))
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

// The captions must stay in the order of the page indexes. An index out of range throws, a
// negative one too, since the cast makes it huge.
const char* CMyTabCtrl::Caption(int index) { return kCaptions.at(static_cast<std::size_t>(index)); }

CPageDlg* CMyTabCtrl::CreatePage(int index)
{
    switch (index) {
    case kGeneric: return new CDlgGeneric(context_, area_);
    case kI2cInitial: return new CDlgI2CInitial(context_, area_);
    case kAgcIrOption: return new CDlgAGCIROpt(context_, area_);
    case kWriteRom: return new CDlgWriteRom(context_, area_);
    case kEqGain: return new CDlgEQGain(context_, area_);
    case kThreeDOption: return new CDlg3DOpt(context_, area_);
    default: return nullptr;  // pages still to come
    }
}

void CMyTabCtrl::InitPages()
{
    currentPage_ = kGeneric;
    for (int i = 0; i < kPageCount; ++i) {
        CPageDlg* page = CreatePage(i);
        // A page that could not be created gets no tab, and the later tabs move up: without page
        // 2, page 3 would sit at tab 2 but still carry 3 as its data.
        if (page == nullptr)
            continue;
        pages_[static_cast<std::size_t>(i)] = page;
        const int tab = strip_->addTab(Caption(i));
        strip_->setTabData(tab, i);
        // The stacked layout sizes the area by the largest page, shown or
        // not, and gives every page the whole area.
        pageLayout_->addWidget(page);
    }
    if (QWidget* page = Page(currentPage_))
        pageLayout_->setCurrentWidget(page);
    update();
}

void CMyTabCtrl::SelectPage(int index)
{
    QWidget* page = Page(index);
    // With no page at this index the shown page, currentPage_ and the focus stay as they are.
    if (page == nullptr)
        return;
    currentPage_ = index;
    pageLayout_->setCurrentWidget(page);
    page->setFocus();
}

void CMyTabCtrl::OnStripPressed()
{
    const int tab = strip_->currentIndex();
    // The current index is -1 when the strip has no tabs.
    if (tab >= 0)
        SelectPage(strip_->tabData(tab).toInt());
}

CPageDlg* CMyTabCtrl::Page(int index) const
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

// The casts are unchecked: they rely on CreatePage making exactly these classes for these indexes.
// A null page stays null.
CDlgGeneric* CMyTabCtrl::Generic() const { return static_cast<CDlgGeneric*>(Page(kGeneric)); }
CDlgWriteRom* CMyTabCtrl::WriteRom() const { return static_cast<CDlgWriteRom*>(Page(kWriteRom)); }

}  // namespace pelmora
