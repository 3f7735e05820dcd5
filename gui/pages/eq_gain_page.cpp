// SPDX-License-Identifier: MIT
#include "pages/eq_gain_page.h"
#include "pages/control_ids.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "image/defaults.h"
#include "image/field_key.h"
#include "image/gain_db.h"
#include "image/image_model.h"
#include "image/track_scales.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"

namespace pelmora {

namespace {

using namespace ids::eq_gain;

// Keeps one EQ bank in record_ and moves it between the image model, the widgets and the chip.
// Loading, selecting, resetting and removing replace record_ and then go through showAndSend,
// which sets the widgets and, while synchronising, writes the whole bank. In the other direction a
// bar's drawn signal ends in onGainDrawn, which reads the gain back from the bar into record_, its
// two labels and, if allowed, the chip. Clicked switches update their own field of record_. Add
// and Modify hand record_ to the model, whose change of bank count comes back through
// ChainChanged.
constexpr const char* kBandNames[EqGainPage::kBands] = {"60Hz", "300Hz", "1.2KHz", "3.6KHz", "12KHz"};
constexpr int kBarHeight = 190;

// Pads to three hex digits, so 0x40 reads "040h" and 0x400 reads "400h".
QString GainText(std::uint16_t gain) { return QString("%1h").arg(gain, 3, 16, QChar('0')); }
// A free function has no tr() of its own, so the context is spelled out and must stay the
// qualified class name for the translations to be found.
QString BankName(int j) { return QCoreApplication::translate("pelmora::EqGainPage", "EQ Extend Bank%1").arg(j); }

// The dB marks beside the first bar, each drawn level with the bar's handle
// at the position of its gain (the scale is not linear in dB).
class GainScale : public QWidget {
public:
    // Only borrows the bar. Both widgets are children of the same group box, and the bar must
    // exist whenever the scale paints.
    GainScale(TrackBar* bar, QWidget* parent) : QWidget(parent), bar_(bar)
    {
        setMinimumWidth(fontMetrics().horizontalAdvance("-12dB") + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        struct Mark {
            const char* text;
            std::uint16_t gain;
        };
        // Unity is 0x400 and each doubling adds about 6 dB: 0x800 is twice unity, hence 6dB, and
        // 0x100 is a quarter of it, hence -12dB. Gain 0 has no finite level.
        static constexpr Mark marks[] = {{"12dB", 0xFFF}, {"6dB", 0x800},  {"0dB", 0x400},
                                         {"-6dB", 0x200}, {"-12dB", 0x100}, {"-Inf", 0}};
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Describes the bar to its style with a handle position of our choosing, so each mark's
        // place can be asked for without moving the real bar.
        QStyleOptionSlider option;
        option.initFrom(bar_);
        option.orientation = bar_->orientation();
        option.minimum = bar_->minimum();
        option.maximum = bar_->maximum();
        // For a vertical slider, Qt's upsideDown is the opposite of invertedAppearance. It has to
        // agree with how the bar draws itself, or the marks would run in the reverse order.
        option.upsideDown = !bar_->invertedAppearance();
        option.subControls = QStyle::SC_SliderHandle;
        const int lineHeight = fontMetrics().height();
        for (const Mark& mark : marks) {
            option.sliderPosition = option.sliderValue = GainToPosition(mark.gain);
            const QRect handle = bar_->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar_);
            // The handle's rectangle is in the bar's coordinates. Going through global ones keeps
            // the marks level even if the layout gives bar and scale different tops.
            const int y = mapFromGlobal(bar_->mapToGlobal(handle.center())).y();
            painter.drawText(QRect(0, y - lineHeight / 2, width() - 4, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                             mark.text);
        }
    }

private:
    TrackBar* bar_;
};

}  // namespace

EqGainPage::EqGainPage(PageContext& context, QWidget* parent) : SyncPage(context, parent)
{
    // Must come first: initControls dereferences the bars, switches and Reset button created here.
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void EqGainPage::buildControls()
{
    // Set before anything is measured, because the minimum widths below come from fontMetrics().
    setFont(PageFont());
    auto* page = new QVBoxLayout(this);
    page->addWidget(newSyncBox(this, kSynchronize));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    page->addLayout(columns, 1);

    // The editor: gain texts in hex and in dB over the bars, the dB scale
    // beside the first bar, band names under them; the switches and Reset to the right.
    auto* editor = new QGroupBox(tr("EQ Extend Bank Setting"), this);
    auto* editorColumns = new QHBoxLayout(editor);
    auto* bars = new QGridLayout;
    bars->setHorizontalSpacing(10);
    for (int k = 0; k < kBands; ++k) {
        // Only a starting text: onGainDrawn replaces this and the dB label whenever the bar
        // reports a draw.
        auto* text = new QLabel(GainText(0x400), editor);
        SetControlId(text, kGainText0 + k);
        text->setAlignment(Qt::AlignCenter);
        // Reserves room for a full three-digit gain, so the column need not widen while the bar
        // moves.
        text->setMinimumWidth(fontMetrics().horizontalAdvance("fffh") + 4);
        bars->addWidget(text, 0, k + 1);

        auto* db = new QLabel(QString::fromStdString(GainDbText(kUnityGain)), editor);
        SetControlId(db, kGainDb0 + k);
        db->setAlignment(Qt::AlignCenter);
        // Gain 1 is the smallest one above zero, about -60 dB against a unity of 0x400, so its
        // text serves as the width to reserve.
        db->setMinimumWidth(fontMetrics().horizontalAdvance(QString::fromStdString(GainDbText(0x001))) + 4);
        bars->addWidget(db, 1, k + 1);

        auto* bar = new TrackBar(editor);
        bar->setOrientation(Qt::Vertical);
        bar->setInvertedAppearance(true);  // position 0 at the top
        bar->setInvertedControls(true);    // Up moves the handle up
        bar->setPageStep(64);
        bar->setMinimumHeight(kBarHeight);
        // No filled groove: it would run from the top down to the handle,
        // more fill for less gain.
        QPalette plain = bar->palette();
        plain.setColor(QPalette::Highlight, plain.color(QPalette::Mid));
        bar->setPalette(plain);
        // Adding k relies on the five Gain numbers being consecutive in the field rows; the same
        // holds for the label numbers above.
        numbered(bar, kGain0 + k, kBandNames[k]);
        bars->addWidget(bar, 2, k + 1, Qt::AlignHCenter);

        auto* name = new QLabel(kBandNames[k], editor);
        name->setAlignment(Qt::AlignCenter);
        name->setBuddy(bar);
        bars->addWidget(name, 3, k + 1);

        bars_[static_cast<std::size_t>(k)] = bar;
        gainTexts_[static_cast<std::size_t>(k)] = text;
        gainDbs_[static_cast<std::size_t>(k)] = db;
    }
    // Made after the loop because it needs bars_[0]. It goes into column 0, which the k + 1 above
    // left free, and into the bars' row.
    bars->addWidget(new GainScale(bars_[0], editor), 2, 0);
    editorColumns->addLayout(bars);

    auto* switches = new QVBoxLayout;
    // Indexed by Switch.
    const std::pair<int, QString> boxes[kSwitches] = {{kEqBypass, tr("EQ Bypass")},
                                                      {kThreeDEnable, tr("3D Enable")},
                                                      {kThreeDLedEnable, tr("3D LED Enable")},
                                                      {kEqLedEnable, tr("EQ LED Enable")},
                                                      {kEqBankEnd, tr("EQ Bank End")}};
    for (int i = 0; i < kSwitches; ++i) {
        const auto& [id, caption] = boxes[i];
        switches_[static_cast<std::size_t>(i)] = numbered(new QCheckBox(caption, editor), id, caption);
        switches->addWidget(switches_[static_cast<std::size_t>(i)]);
    }
    switches->addSpacing(8);
    reset_ = numbered(new QPushButton(tr("Reset"), editor), kReset, tr("Reset"));
    switches->addWidget(reset_, 0, Qt::AlignLeft);
    switches->addStretch(1);
    editorColumns->addSpacing(8);
    editorColumns->addLayout(switches);
    columns->addWidget(editor);

    // The banks of the image.
    auto* listGroup = new QGroupBox(tr("EQ Bank List"), this);
    // The extra "0" leaves room for a two-digit bank number, as in "EQ Extend Bank10".
    banks_ = addBankList(listGroup, fontMetrics().horizontalAdvance(BankName(0) + "0") + 30, BankName, kBankList,
                         kAdd, kModify, kRemove);
    columns->addWidget(listGroup, 1);
    chainTabOrder();
}

void EqGainPage::initControls()
{
    // The range has to be in place before updateControls sets positions; GainScale also reads it
    // when painting.
    for (TrackBar* bar : bars_)
        bar->setRangeQuietly(0, kGainBarMax);

    // Qt emits clicked for the user's clicks but not for setChecked, so updateControls can set the
    // boxes without running these handlers.
    connect(switches_[kBypassSwitch], &QCheckBox::clicked, this, &EqGainPage::onEqBypassClicked);
    connect(switches_[kThreeDSwitch], &QCheckBox::clicked, this, &EqGainPage::onThreeDEnableClicked);
    connect(switches_[kThreeDLedSwitch], &QCheckBox::clicked, this, &EqGainPage::onThreeDLedEnableClicked);
    connect(switches_[kEqLedSwitch], &QCheckBox::clicked, this, &EqGainPage::onEqLedEnableClicked);
    connect(switches_[kBankEndSwitch], &QCheckBox::clicked, this, &EqGainPage::onEqBankEndClicked);
    connect(reset_, &QPushButton::clicked, this, &EqGainPage::onResetClicked);
    banks_.connectTo(this, &EqGainPage::onAddClicked, &EqGainPage::onModifyClicked, &EqGainPage::onRemoveClicked,
                     &EqGainPage::onBankSelected);
    for (int k = 0; k < kBands; ++k) {
        // The lambda takes k by value, since it runs long after the loop has ended.
        connect(bars_[static_cast<std::size_t>(k)], &TrackBar::drawn, this, [this, k] { onGainDrawn(k); });
        movesAreActions(bars_[static_cast<std::size_t>(k)]);
    }

    // Shows the first bank without the whole-bank send that reloadPage adds through showAndSend.
    loadEqPage();
    updateControls();
}

void EqGainPage::loadEqPage()
{
    const ImageModel& model = pageContext().model();
    // With no bank 0 to decode, the default replaces the whole record, so nothing of an earlier
    // working bank remains.
    if (!model.DecodeEqSlot(0, record_))
        record_ = DefaultEqBank;
    banks_.fill(model.EqBankCount());
}

void EqGainPage::updateControls()
{
    showSyncState();
    switches_[kBypassSwitch]->setChecked(record_.EqBypass != 0);
    switches_[kThreeDSwitch]->setChecked(record_.ThreeDEnable != 0);
    switches_[kEqLedSwitch]->setChecked(record_.EqLedEnable != 0);
    switches_[kThreeDLedSwitch]->setChecked(record_.ThreeDLedEnable != 0);
    switches_[kBankEndSwitch]->setChecked(record_.EqBankEnd != 0);
    for (int k = 0; k < kBands; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        // The gain labels are not set here; they follow when the bar draws and onGainDrawn runs.
        bars_[i]->setPos(GainToPosition(record_.Gain[i]));
    }
}

void EqGainPage::reloadPage(Reload)
{
    const SyncSession::Action action(sync());
    loadEqPage();
    showAndSend();
}

// The bars take their positions first, so the chip gets the gains as the
// page shows them (a gain above 0x400 may come back rounded), all ten
// registers in one pass rather than band by band as the bars move.
void EqGainPage::showAndSend()
{
    {
        // A bar drawn while it is being set still updates record_ and its labels through
        // onGainDrawn, but does not write its band. The inner scope ends the quiet before the send
        // below.
        const QScopedValueRollback<bool> quiet(showing_, true);
        updateControls();
    }
    if (syncEnabled())
        sendRecord();
}

// Does not check syncEnabled() itself; showAndSend does so before calling.
void EqGainPage::sendRecord() { sync().WriteEqRegisters(record_); }

// Leaves record_ and the bars alone, so unsaved edits survive a change in the number of banks.
void EqGainPage::ChainChanged() { banks_.match(pageContext().model().EqBankCount()); }

// --- handlers ------------------------------------------------------------------------

// Every pass while synchronising writes the band as the bar shows it, also
// a repaint of the same position. It is no action of its own: after a
// failure it stays quiet until the user acts again.
void EqGainPage::onGainDrawn(int band)
{
    const std::size_t i = static_cast<std::size_t>(band);
    // The bar's position, not record_, decides the gain here, so a mere repaint can replace a
    // loaded gain with the nearest one the bar can show.
    const std::uint16_t gain = PositionToGain(bars_[i]->value());
    record_.Gain[i] = gain;
    gainTexts_[i]->setText(GainText(gain));
    gainDbs_[i]->setText(QString::fromStdString(GainDbText(gain)));
    // Record and labels are already up to date at this point; the condition holds back only the
    // write to the chip.
    if (drawPassSyncs() && !showing_)
        sync().WriteBand(record_, band);
}

// The switch's bit of 0x129 is read, changed and written back.
void EqGainPage::onSwitchClicked(Switch which, std::int32_t& field, std::uint8_t bit)
{
    // Marks a new user action, which lets writing resume after an earlier failure had silenced it.
    const SyncSession::Action action(sync());
    // `field` refers into record_, so it must change before WriteSwitch is handed the record. The
    // three arguments have to name the same switch, as kBypassSwitch, EqBypass and kEqBypassBit
    // do.
    field = switches_[which]->isChecked() ? 1 : 0;
    if (syncEnabled())
        sync().WriteSwitch(record_, bit);
}

void EqGainPage::onEqBypassClicked() { onSwitchClicked(kBypassSwitch, record_.EqBypass, kEqBypassBit); }
void EqGainPage::onThreeDEnableClicked() { onSwitchClicked(kThreeDSwitch, record_.ThreeDEnable, kThreeDEnableBit); }
void EqGainPage::onThreeDLedEnableClicked()
{
    onSwitchClicked(kThreeDLedSwitch, record_.ThreeDLedEnable, kThreeDLedEnableBit);
}
void EqGainPage::onEqLedEnableClicked() { onSwitchClicked(kEqLedSwitch, record_.EqLedEnable, kEqLedEnableBit); }
// Unlike the other switches, this sends nothing to the chip on a click. The value reaches the
// image with the next Add or Modify.
void EqGainPage::onEqBankEndClicked() { record_.EqBankEnd = switches_[kBankEndSwitch]->isChecked() ? 1 : 0; }

void EqGainPage::onResetClicked()
{
    const SyncSession::Action action(sync());
    // Resets the working bank only; the image's banks stay as they are until Modify or Add.
    record_ = DefaultEqBank;
    showAndSend();
}

void EqGainPage::onBankSelected()
{
    const int j = banks_.selected();
    // Negative means that no entry is selected, so the working bank stays.
    if (j < 0)
        return;
    const SyncSession::Action action(sync());
    // If the slot can't be decoded, neither the widgets nor the chip are updated.
    if (!pageContext().model().DecodeEqSlot(j, record_))
        return;
    showAndSend();
}

// The model appends the slot, sets EqExtendEnable and tells the observers;
// the list gains its entry from ChainChanged, the selection stays.
void EqGainPage::onAddClicked() { pageContext().model().AddEqSlot(OwnerOf(this), record_); }

void EqGainPage::onModifyClicked()
{
    const int j = banks_.selectedOrSay(pageContext().services(), OwnerOf(this));
    if (j < 0)
        return;
    // Overwrites slot j with the working bank, including gains as the bars last rounded them.
    // Nothing is sent to the chip here.
    pageContext().model().EncodeEqSlot(j, record_);
}

void EqGainPage::onRemoveClicked()
{
    const int j = banks_.selectedOrSay(pageContext().services(), OwnerOf(this));
    if (j < 0)
        return;
    if (pageContext().model().RemoveEqSlot(OwnerOf(this), j) != 0)
        return;  // the model has shown "Remove EQ Extend Bank%d fail!"
    const SyncSession::Action action(sync());
    // Goes back to bank 0, not to a neighbour: after removing bank 2 of four the page shows bank
    // 0, and after removing the last one the default. Unsaved edits in the working bank are
    // dropped.
    loadEqPage();
    showAndSend();
}

QWidget* EqGainPage::editorFor(const FieldDef& field) const
{
    // A null result tells the caller that the field does not belong to this page.
    if (field.record != FieldRecord::EqBank)
        return nullptr;
    // The element is checked because it indexes bars_. A Gain field without a valid element, such
    // as -1, falls through to the bank list.
    if (field.key == FieldKey::Gain && field.element >= 0 && field.element < kBands)
        return bars_[static_cast<std::size_t>(field.element)];
    const std::pair<FieldKey, Switch> boxes[] = {{FieldKey::EqBypass, kBypassSwitch},
                                                 {FieldKey::ThreeDEnable, kThreeDSwitch},
                                                 {FieldKey::ThreeDLedEnable, kThreeDLedSwitch},
                                                 {FieldKey::EqLedEnable, kEqLedSwitch},
                                                 {FieldKey::EqBankEnd, kBankEndSwitch}};
    for (const auto& [key, which] : boxes)
        if (field.key == key)
            return switches_[which];
    return banks_.widget();  // the slot's state: whether the list holds it
}

void EqGainPage::showBlock(int position)
{
    const auto& positions = pageContext().model().EqSlotPositions();
    const auto found = std::find(positions.begin(), positions.end(), position);
    // The index in the positions is the bank's number in the list: a match at the third position
    // selects entry 2. An unknown position leaves the selection unchanged.
    if (found != positions.end())
        banks_.select(static_cast<int>(found - positions.begin()));
}

}  // namespace pelmora
