// SPDX-License-Identifier: MIT
#include "pages/three_d_page.h"
#include "pages/control_ids.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/field_key.h"
#include "image/image_model.h"
#include "image/track_scales.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/shade_button.h"

namespace pelmora {

namespace {

using namespace ids::three_d;

// Edits one record of four coefficients and an FBM flag, held in setting_ between the controls and
// the image. A moved bar or Reset changes setting_, sends it to the chip while the session is open
// and then stores it in the image; an FBM click goes to the image only. unstored_ marks a change
// that has not reached the image yet, so that a later drawing pass tries again. Loading runs the
// other way, from the image through setting_ to the controls. The Indep. and Inv. boxes are state
// of the page, not of the record.
const QColor kFbmOnColor(255, 0, 0);

struct BarSpec {
    int id;
    int valueId;  // its readout
    bool left;
    bool alpha;
    int partner;  // the same coefficient on the other channel (a Bar)
};

// Indexed by ThreeDPage::Bar.
constexpr BarSpec kBarSpecs[] = {
    {kLeftAlpha, kLeftAlphaValue, true, true, 2},
    {kLeftBeta, kLeftBetaValue, true, false, 3},
    {kRightAlpha, kRightAlphaValue, false, true, 0},
    {kRightBeta, kRightBetaValue, false, false, 1},
};

// The row symbols are not ASCII, so their bytes are decoded explicitly as UTF-8.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The controls must exist before initControls, which connects them and shows the first record.
ThreeDPage::ThreeDPage(PageContext& context, QWidget* parent) : SyncPage(context, parent)
{
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void ThreeDPage::buildControls()
{
    setFont(PageFont());
    auto* page = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(newSyncBox(this, kSynchronize));
    top->addStretch(1);
    fbm_ = numbered(new ShadeButton("FBM", this), kFbm, "FBM");
    fbm_->setCheckable(true);
    top->addWidget(fbm_);
    reset_ = numbered(new ShadeButton(tr("Reset"), this), kReset, tr("Reset"));
    top->addWidget(reset_);
    page->addLayout(top);
    page->addSpacing(12);

    // One row per coefficient: the left channel's bar (15 at its left end)
    // and its value, the right channel's (0 at its left end) and its value,
    // then the coupling boxes.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    auto header = [&](const QString& text, int column, int span) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        grid->addWidget(label, 0, column, 1, span);
    };
    header(tr("L Channel"), 1, 3);
    header(tr("R Channel"), 5, 3);
    header(tr("Indep."), 9, 1);
    header(tr("Inv."), 10, 1);
    grid->setColumnMinimumWidth(9, 60);
    grid->setColumnMinimumWidth(10, 60);
    grid->setColumnMinimumWidth(4, 16);
    grid->setColumnMinimumWidth(8, 16);
    // The readouts' columns keep a gap to the next channel's end label.
    grid->setColumnMinimumWidth(5, fontMetrics().horizontalAdvance("15") + 16);
    grid->setColumnStretch(11, 1);  // spare width goes to the right

    struct Row {
        const char* symbol;
        Bar left, right;
        int indepId, invId;
        QCheckBox*& indepBox;
        QCheckBox*& invBox;
    };
    const Row rows[] = {{"α", kLeftAlphaBar, kRightAlphaBar, kAlphaIndep, kAlphaInv, alphaIndepBox_, alphaInvBox_},
                        {"β", kLeftBetaBar, kRightBetaBar, kBetaIndep, kBetaInv, betaIndepBox_, betaInvBox_}};
    int r = 1;
    for (const Row& row : rows) {
        auto* symbol = new QLabel(Text(row.symbol), this);
        grid->addWidget(symbol, r, 0);
        for (Bar b : {row.left, row.right}) {
            const BarSpec& shape = kBarSpecs[b];
            auto* bar = new TrackBar(this);
            bar->setMinimumWidth(170);
            bar->setMaximumWidth(300);
            bar->setPageStep(1);
            bar->setTickPosition(QSlider::TicksBelow);
            bar->setTickInterval(1);
            // No filled groove: on the reversed left bars it would grow as
            // the value falls.
            QPalette plain = bar->palette();
            plain.setColor(QPalette::Highlight, plain.color(QPalette::Mid));
            bar->setPalette(plain);
            numbered(bar, shape.id, (shape.left ? tr("L Channel %1") : tr("R Channel %1")).arg(Text(row.symbol)));
            const int column = shape.left ? 1 : 5;
            grid->addWidget(new QLabel(shape.left ? "15" : "0", this), r, column, Qt::AlignRight);
            grid->addWidget(bar, r, column + 1);
            grid->addWidget(new QLabel(shape.left ? "0" : "15", this), r, column + 2);
            // The coefficient the bar gives, whichever end its 15 is at.
            auto* value = new QLabel(this);
            SetControlId(value, shape.valueId);
            // Framed, so that it does not read as one of the end labels.
            value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            value->setAlignment(Qt::AlignCenter);
            value->setMinimumWidth(fontMetrics().horizontalAdvance("15") + 12);
            grid->addWidget(value, r, column + 3);
            bars_[b] = bar;
            values_[b] = value;
        }
        row.indepBox = numbered(new QCheckBox(this), row.indepId, tr("%1 Indep.").arg(Text(row.symbol)));
        grid->addWidget(row.indepBox, r, 9, Qt::AlignCenter);
        row.invBox = numbered(new QCheckBox(this), row.invId, tr("%1 Inv.").arg(Text(row.symbol)));
        grid->addWidget(row.invBox, r, 10, Qt::AlignCenter);
        ++r;
    }
    page->addLayout(grid);
    page->addStretch(1);
    chainTabOrder();
}

void ThreeDPage::initControls()
{
    alphaIndep_ = true;
    alphaInv_ = false;
    betaIndep_ = true;
    betaInv_ = false;
    fbmNormalColor_ = Qt::black;
    for (ShadeButton* button : {fbm_, reset_}) {
        button->setTextColor(fbmNormalColor_);
        button->setShade();
    }
    for (TrackBar* bar : bars_)
        bar->setRangeQuietly(0, kCoefficientMax);

    connect(fbm_, &QPushButton::clicked, this, &ThreeDPage::onFbmClicked);
    connect(reset_, &QPushButton::clicked, this, &ThreeDPage::onResetClicked);
    connect(alphaIndepBox_, &QCheckBox::clicked, this, &ThreeDPage::onAlphaIndepClicked);
    connect(alphaInvBox_, &QCheckBox::clicked, this, &ThreeDPage::onAlphaInvClicked);
    connect(betaIndepBox_, &QCheckBox::clicked, this, &ThreeDPage::onBetaIndepClicked);
    connect(betaInvBox_, &QCheckBox::clicked, this, &ThreeDPage::onBetaInvClicked);
    connect(bars_[kLeftAlphaBar], &TrackBar::drawn, this, &ThreeDPage::onLeftAlphaDrawn);
    connect(bars_[kLeftBetaBar], &TrackBar::drawn, this, &ThreeDPage::onLeftBetaDrawn);
    connect(bars_[kRightAlphaBar], &TrackBar::drawn, this, &ThreeDPage::onRightAlphaDrawn);
    connect(bars_[kRightBetaBar], &TrackBar::drawn, this, &ThreeDPage::onRightBetaDrawn);
    for (TrackBar* bar : bars_)
        movesAreActions(bar);

    loadThreeDSetting();
}

// Replaces whatever the page held: a change still waiting to be stored is dropped along with its
// mark.
void ThreeDPage::loadThreeDSetting()
{
    pageContext().model().DecodeThreeDSetting(setting_);
    unstored_ = false;  // the record is the image's now
    updateControls();
}

// Changes the record and the controls but not the image, so unstored_ is not cleared here;
// onResetClicked sees to the storing.
void ThreeDPage::loadThreeDDefaults()
{
    codec::DecodeThreeDSetting(DefaultHeader.data(), setting_);
    updateControls();
}

// Showing a loaded record stores nothing, so a drawing pass would not send
// it either: while synchronising, the page sends what it now shows, once.
void ThreeDPage::reloadPage(Reload why)
{
    const SyncSession::Action action(sync());
    // After a type change the record is not read again, but it is still sent while synchronising.
    if (why == Reload::AfterLoad)
        loadThreeDSetting();
    if (syncEnabled())
        sendRecord();
}

// The base class calls this right after a session has started, so the chip begins with the values
// shown.
void ThreeDPage::sendRecord() { sync().WriteThreeDRegisters(setting_); }

void ThreeDPage::showFbm()
{
    fbm_->setChecked(setting_.Fbm != 0);
    fbm_->setTextColor(setting_.Fbm ? kFbmOnColor : fbmNormalColor_);
}

void ThreeDPage::updateControls()
{
    showSyncState();
    showFbm();
    alphaIndepBox_->setChecked(alphaIndep_);
    alphaInvBox_->setChecked(alphaInv_);
    betaIndepBox_->setChecked(betaIndep_);
    betaInvBox_->setChecked(betaInv_);
    // The bars take their positions without a pass each to the chip: a load
    // or Reset sends the whole record once, while synchronising.
    const QScopedValueRollback<bool> quiet(showing_, true);
    bars_[kLeftAlphaBar]->setPos(LeftPositionOf(setting_.LeftAlpha));
    bars_[kLeftBetaBar]->setPos(LeftPositionOf(setting_.LeftBeta));
    bars_[kRightAlphaBar]->setPos(RightPositionOf(setting_.RightAlpha));
    bars_[kRightBetaBar]->setPos(RightPositionOf(setting_.RightBeta));
    showValues();
}

void ThreeDPage::showValues()
{
    for (int b = 0; b < kBars; ++b)
        values_[b]->setText(QString::number(coefficient(static_cast<Bar>(b))));
}

// Returns a reference into setting_, so assigning to the result changes the record. The default
// case is kRightBetaBar.
std::uint8_t& ThreeDPage::coefficient(Bar bar)
{
    switch (bar) {
    case kLeftAlphaBar: return setting_.LeftAlpha;
    case kLeftBetaBar: return setting_.LeftBeta;
    case kRightAlphaBar: return setting_.RightAlpha;
    default: return setting_.RightBeta;
    }
}

// Compares with the image first, so an equal record is not encoded again and does not count as a
// change. Either way the image now matches, and unstored_ is cleared.
void ThreeDPage::storeRecord()
{
    ThreeDSetting inImage;
    pageContext().model().DecodeThreeDSetting(inImage);
    if (!(inImage == setting_))
        pageContext().model().EncodeThreeDSetting(setting_);  // the dump follows
    unstored_ = false;
}

// --- handlers ------------------------------------------------------------------------

// Every pass while synchronising writes the channel(s) as the bars show
// them, also a repaint; it is no action of its own (see the EQ page). A pass
// whose position matches the record changes neither the record nor the
// image (showing an image never changes it).
void ThreeDPage::onBarDrawn(Bar bar)
{
    if (drawing_)
        return;  // the partner bar this handler moved: the values agree already
    const QScopedValueRollback<bool> busy(drawing_, true);
    const BarSpec& shape = kBarSpecs[bar];
    const bool coupled = shape.alpha ? !alphaIndep_ : !betaIndep_;
    const bool inverted = shape.alpha ? alphaInv_ : betaInv_;

    const int position = bars_[bar]->value();
    const std::uint8_t value = shape.left ? LeftValueAt(position) : RightValueAt(position);
    std::uint8_t& field = coefficient(bar);
    if (field != value) {
        field = value;
        if (coupled) {
            const Bar partner = static_cast<Bar>(shape.partner);
            const std::uint8_t partnerValue = CoupledValue(value, inverted);
            coefficient(partner) = partnerValue;
            bars_[partner]->setPos(kBarSpecs[partner].left ? LeftPositionOf(partnerValue) : RightPositionOf(partnerValue));
        }
        unstored_ = true;
    }
    showValues();
    // A pass the session skips after an earlier failure lets the image
    // follow; one that failed now leaves it to the next pass.
    const bool skipped = sync().Quiet();
    const auto channel = shape.left ? ThreeDSync::Channel::Left : ThreeDSync::Channel::Right;
    if (drawPassSyncs() && !showing_ && sync().WriteChannels(channel, coupled, setting_) != 0 && !skipped)
        return;  // reported; the image keeps its values until the next pass
    if (unstored_)
        storeRecord();
}

void ThreeDPage::onFbmClicked()
{
    // The click has already toggled the button, so isChecked() is the new state.
    setting_.Fbm = fbm_->isChecked() ? 1 : 0;
    fbm_->setTextColor(setting_.Fbm ? kFbmOnColor : fbmNormalColor_);
    // The chip's FBM bit follows at the next start of Synchronize or Reset.
    storeRecord();
}

// These four only note the choice. No bar or coefficient moves now; the setting takes effect when
// a bar next changes its value.
void ThreeDPage::onAlphaIndepClicked() { alphaIndep_ = alphaIndepBox_->isChecked(); }
void ThreeDPage::onAlphaInvClicked() { alphaInv_ = alphaInvBox_->isChecked(); }
void ThreeDPage::onBetaIndepClicked() { betaIndep_ = betaIndepBox_->isChecked(); }
void ThreeDPage::onBetaInvClicked() { betaInv_ = betaInvBox_->isChecked(); }

// The defaults reach the chip (while synchronising) and then the image; a
// failed register write leaves the image to the next drawing pass.
void ThreeDPage::onResetClicked()
{
    const SyncSession::Action action(sync());
    // The coupling boxes keep their state, since the defaults cover only the record.
    loadThreeDDefaults();
    if (syncEnabled() && sync().WriteThreeDRegisters(setting_) != 0) {
        // Has to be set by hand: the bars already show the defaults, so the next pass finds no
        // difference and would otherwise return without storing.
        unstored_ = true;
        return;
    }
    storeRecord();
}

QWidget* ThreeDPage::editorFor(const FieldDef& field) const
{
    if (field.record != FieldRecord::ThreeD)
        return nullptr;
    const std::pair<FieldKey, Bar> bars[] = {{FieldKey::LeftAlpha, kLeftAlphaBar},
                                             {FieldKey::LeftBeta, kLeftBetaBar},
                                             {FieldKey::RightAlpha, kRightAlphaBar},
                                             {FieldKey::RightBeta, kRightBetaBar}};
    for (const auto& [key, bar] : bars)
        if (field.key == key)
            return bars_[bar];
    return field.key == FieldKey::Fbm ? fbm_ : nullptr;
}

}  // namespace pelmora
