#include "app/my_tab_ctrl.h"

#include <functional>

#include <QFrame>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "widgets/controls.h"
#include "pages/dlg_generic.h"
#include "pages/dlg_write_rom.h"
#include "pages/dlg_eq_gain.h"
#include "pages/dlg_3d_opt.h"

namespace pelmora {

namespace {

struct PageEntry {
    const char* caption;
    int templateId;
};

constexpr std::array<PageEntry, CMyTabCtrl::kPageCount> kPageTable{{
    {"Generic", 129},
    {"EQ Gain", 130},
    {"I2C Initial", 131},
    {"AGC/IR Option", 132},
    {"3D Option", 142},
    {"Show/Write ROM", 134},
}};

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
    pageLayout_ = new QGridLayout(area_);
    pageLayout_->setContentsMargins(6, 6, 6, 6);
    area_->setFrameShape(QFrame::StyledPanel);
}

const char* CMyTabCtrl::Caption(int index) { return kPageTable.at(static_cast<std::size_t>(index)).caption; }
int CMyTabCtrl::Template(int index) { return kPageTable.at(static_cast<std::size_t>(index)).templateId; }

CPageDlg* CMyTabCtrl::CreatePage(int index)
{
    switch (index) {
    case kGeneric: return new CDlgGeneric(context_, area_);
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
        if (page == nullptr)
            continue;
        pages_[static_cast<std::size_t>(i)] = page;
        const int tab = strip_->addTab(Caption(i));
        strip_->setTabData(tab, i);
        page->setVisible(i == currentPage_);
    }
    PlacePages();
    update();
}

// Every page fills the area under the strip (all in one grid cell); the area
// is as large as the largest page needs, shown or not.
void CMyTabCtrl::PlacePages()
{
    QSize needed(0, 0);
    for (CPageDlg* page : pages_) {
        if (page) {
            needed = needed.expandedTo(page->sizeHint());
            pageLayout_->addWidget(page, 0, 0);
        }
    }
    area_->setMinimumSize(needed + QSize(pageLayout_->contentsMargins().left() * 2,
                                         pageLayout_->contentsMargins().top() * 2));
}

void CMyTabCtrl::SelectPage(int index)
{
    if (QWidget* current = Page(currentPage_))
        current->hide();
    currentPage_ = index;
    if (QWidget* page = Page(index)) {
        page->show();
        page->setFocus();
    }
}

void CMyTabCtrl::OnStripPressed()
{
    const int tab = strip_->currentIndex();
    if (tab >= 0)
        SelectPage(strip_->tabData(tab).toInt());
}

CPageDlg* CMyTabCtrl::Page(int index) const
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

CDlgGeneric* CMyTabCtrl::Generic() const { return static_cast<CDlgGeneric*>(Page(kGeneric)); }
CDlgWriteRom* CMyTabCtrl::WriteRom() const { return static_cast<CDlgWriteRom*>(Page(kWriteRom)); }

}  // namespace pelmora
