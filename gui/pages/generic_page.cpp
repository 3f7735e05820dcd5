// SPDX-License-Identifier: MIT
#include "pages/generic_page.h"
#include "pages/control_ids.h"

#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "widgets/controls.h"
#include "widgets/hex_field.h"
#include "hexfield/hex_text.h"
#include "widgets/fonts.h"
#include "pages/page_widgets.h"

namespace pelmora {

namespace {

using namespace ids::generic;

// Shows the image's general settings and writes each change back at once, with no separate step to
// apply them. The model's values are decoded into setting_ and shown from there; a handler changes
// its field in setting_, and Commit encodes the whole record into the model. Filling the text
// fields and bars can run the same handlers as a user's change, so these must cope with values
// that are already stored. When the model itself changes the header, HeaderChanged decodes it
// again, which keeps a later Commit from working with an outdated record.
constexpr int kGainOffset = 57;  // position 0 is -57 dB

// digits is a minimum width: a shorter value gets leading zeros, a longer one is not cut.
// Hex(0x1A, 4) gives "001a".
QString Hex(unsigned value, int digits) { return QString("%1").arg(value, digits, 16, QChar('0')); }

// Two digits per byte in array order, so the bytes 0x01 0xAB read "01ab". The fixed width keeps
// zero bytes visible and lets the text be split into bytes again.
template <std::size_t N>
QString HexBytes(const std::array<std::uint8_t, N>& bytes)
{
    QString text;
    for (std::uint8_t b : bytes)
        text += Hex(b, 2);
    return text;
}

// 8-bit text up to the first zero byte; Latin-1 maps every byte to a
// character and back, so a shown string is stored as the same bytes.
QString StringText(const std::array<std::uint8_t, 28>& bytes)
{
    // When no zero byte is found, end is the end of the array and all 28 bytes are text; the field
    // needs no terminator.
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), end - bytes.begin());
}

// Looks into the string's own UTF-16 buffer without copying, so the QString must outlive the view
// and stay unchanged meanwhile.
std::u16string_view View(const QString& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The page's English texts are marked in its tables and shown translated.
QString Tr(const char* text) { return QCoreApplication::translate("pelmora::GenericPage", text); }

QLabel* Label(const char* text, QWidget* parent) { return new QLabel(Tr(text), parent); }

// Every control of the page names the field it shows by its key; the row
// gives the control's number and the way into the record, so no control can
// be without its field.
struct Switch {
    FieldKey key;
    const char* caption;
};
constexpr Switch kEnableSwitches[] = {
    {FieldKey::ProductStringControl, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Product String Control")},
    {FieldKey::SerialNumberControl, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Serial Number Control")},
    {FieldKey::ManufacturerStringControl, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Manufacturer String Control")},
    {FieldKey::SelectorUnit, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Selector Unit")},
    {FieldKey::MicBoostControl, QT_TRANSLATE_NOOP("pelmora::GenericPage", "MIC Boost Control")},
    {FieldKey::MicBoostDefault, QT_TRANSLATE_NOOP("pelmora::GenericPage", "MIC Boost default")},
};
constexpr Switch kFilterSwitches[] = {
    {FieldKey::AdcHpfRChannel, QT_TRANSLATE_NOOP("pelmora::GenericPage", "R Channel")},
    {FieldKey::AdcHpfLChannel, QT_TRANSLATE_NOOP("pelmora::GenericPage", "L Channel")},
};

struct EditRow {
    FieldKey key;
    const char* label;
    int limit;
    bool hex;
};
// Indexed by TextField.
constexpr EditRow kEditRows[] = {
    {FieldKey::UsbVid, QT_TRANSLATE_NOOP("pelmora::GenericPage", "VID:"), 4, true},
    {FieldKey::UsbPid, QT_TRANSLATE_NOOP("pelmora::GenericPage", "PID:"), 4, true},
    {FieldKey::SerialNumber, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Serial Number:"), 12, true},
    {FieldKey::ProductString, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Product String:"), 28, false},
    {FieldKey::ManufacturerString, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Manufacturer String:"), 28, false},
    {FieldKey::UserDefineInfo, QT_TRANSLATE_NOOP("pelmora::GenericPage", "User Define Information:"), 16, true},
    {FieldKey::I2cAddress, QT_TRANSLATE_NOOP("pelmora::GenericPage", "I2C Address:"), 2, true},
    {FieldKey::EqBankIndex, QT_TRANSLATE_NOOP("pelmora::GenericPage", "EQ Bank Index:"), 2, true},
};

struct BarRow {
    FieldKey key;
    int labelId;
    const char* group;
    const char* caption;
};
// Indexed by Bar.
constexpr BarRow kBarRows[] = {
    {FieldKey::PlayVolumeDefault, kPlayLabel, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Play Volume Default"), nullptr},
    {FieldKey::RecordVolumeDefault, kRecordLabel, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Record Volume Default"),
     nullptr},
    {FieldKey::MixerVolumeDefault, kMixerLabel, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Mixer Volume Default"),
     nullptr},
    {FieldKey::MaxPowerGain0, kGain0Label, QT_TRANSLATE_NOOP("pelmora::GenericPage", "Maximum Power Default"), "Gain0"},
    {FieldKey::MaxPowerGain1, kGain1Label, nullptr, "Gain1"},
};

int ControlOf(FieldKey key) { return FieldRow(key).controlId; }

}  // namespace

// buildControls comes first because initControls loops over the boxes, edits and bars it has
// stored.
GenericPage::GenericPage(PageContext& context, QWidget* parent) : TabPage(context, parent)
{
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void GenericPage::buildControls()
{
    static_assert(std::size(kEditRows) == kTextFields && std::size(kBarRows) == kTrackBars,
                  "one row per edit and per track bar, in the order of TextField and Bar");
    setFont(PageFont());
    auto* columns = new QHBoxLayout(this);
    columns->setSpacing(12);

    // Left column: the switches.
    auto* left = new QVBoxLayout;
    auto* enables = new QGroupBox(tr("Check For Enable"), this);
    auto* enableList = new QVBoxLayout(enables);
    const auto addSwitch = [this](const Switch& item, QWidget* group, QBoxLayout* layout) {
        auto* box = new QCheckBox(Tr(item.caption), group);
        NameControl(box, ControlOf(item.key), box->text());
        layout->addWidget(box);
        switches_.push_back({box, &FieldRow(item.key)});
    };
    for (const Switch& item : kEnableSwitches)
        addSwitch(item, enables, enableList);
    left->addWidget(enables);
    auto* filter = new QGroupBox(tr("ADC High Pass Filter"), this);
    auto* filterRow = new QHBoxLayout(filter);
    for (const Switch& item : kFilterSwitches)
        addSwitch(item, filter, filterRow);
    left->addWidget(filter);
    // Carried by the page but never shown: the header flags they name are
    // kept by the bank pages.
    for (const auto& [id, caption] : {std::pair{kExternalInitialEnable, "External Initial Enable"},
                                      std::pair{kEqExtendEnable, "EQ Extend Enable"}}) {
        auto* box = new QCheckBox(caption, this);
        SetControlId(box, id);
        box->hide();
    }
    left->addStretch(1);
    columns->addLayout(left);

    // Middle column: IDs, strings and hex fields.
    auto* fields = new QGridLayout;
    fields->setVerticalSpacing(8);
    int row = 0;
    for (const EditRow& r : kEditRows) {
        auto* edit = new QLineEdit(this);
        edits_[static_cast<std::size_t>(row)] = edit;
        SetControlId(edit, ControlOf(r.key));
        edit->setMaxLength(r.limit);
        const int chars = std::max(r.limit, 4) + 2;
        edit->setMinimumWidth(fontMetrics().horizontalAdvance(QString(chars, QChar('W'))));
        auto* label = Label(r.label, this);
        label->setBuddy(edit);
        edit->setAccessibleName(AccessibleText(label->text()));
        auto* cell = new QHBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(edit);
        if (r.hex)
            cell->addWidget(Label("h", this));
        cell->addStretch(1);
        fields->addWidget(label, row, 0, Qt::AlignRight);
        fields->addLayout(cell, row, 1);
        ++row;
    }
    editOf(kEqBankIndexField)->setReadOnly(true);
    fields->setRowStretch(row, 1);
    columns->addLayout(fields);

    // Right column: volumes and gains.
    auto* right = new QVBoxLayout;
    QGridLayout* groupGrid = nullptr;
    int groupRow = 0;
    for (int i = 0; i < kTrackBars; ++i) {
        const BarRow& b = kBarRows[i];
        if (b.group) {
            auto* group = new QGroupBox(Tr(b.group), this);
            groupGrid = new QGridLayout(group);
            groupRow = 0;
            right->addWidget(group);
        }
        auto* bar = new TrackBar(this);
        SetControlId(bar, ControlOf(b.key));
        // A bar is named by its own caption, else by its group's.
        bar->setAccessibleName(Tr(b.caption ? b.caption : b.group));
        bar->setMinimumWidth(180);
        auto* value = new QLabel(i < kGain0Bar ? "0" : "", this);
        SetControlId(value, b.labelId);
        value->setMinimumWidth(fontMetrics().horizontalAdvance("-57 dB") + 4);
        value->setAlignment(i < kGain0Bar ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
        if (b.caption)
            groupGrid->addWidget(Label(b.caption, this), groupRow, 0);
        groupGrid->addWidget(Label(QT_TRANSLATE_NOOP("pelmora::GenericPage", "Min"), this), groupRow, 1);
        groupGrid->addWidget(bar, groupRow, 2);
        groupGrid->addWidget(Label(QT_TRANSLATE_NOOP("pelmora::GenericPage", "Max"), this), groupRow, 3);
        groupGrid->addWidget(value, groupRow, 4);
        ++groupRow;
        trackBars_[static_cast<std::size_t>(i)] = bar;
        valueLabels_[static_cast<std::size_t>(i)] = value;
    }
    right->addStretch(1);
    columns->addLayout(right);
}

void GenericPage::initControls()
{
    for (int i = 0; i < kTrackBars; ++i)
        trackBars_[static_cast<std::size_t>(i)]->setRangeQuietly(i < kGain0Bar ? 1 : 0, 63);

    for (const BoundSwitch& item : switches_)
        connect(item.box, &QCheckBox::clicked, this, [this, row = item.row](bool checked) { onCheckBoxClicked(*row, checked); });
    for (int i = 0; i < kTrackBars; ++i)
        connect(trackBars_[static_cast<std::size_t>(i)], &TrackBar::drawn, this, [this, i] { onBarDrawn(i); });
    for (TextField field : {kVidField, kPidField, kEqBankIndexField, kI2cAddressField, kSerialField, kUserInfoField})
        connect(editOf(field), &QLineEdit::textChanged, this, [this, field] { onHexFieldChanged(field); });
    for (TextField field : {kProductField, kManufacturerField})
        connect(editOf(field), &QLineEdit::textChanged, this, [this, field] { onStringChanged(field); });

    DecodeGenericSetting();
    showGenericSetting();
}

// Refreshes the record only. The controls keep showing the old values until the caller updates
// them.
void GenericPage::DecodeGenericSetting() { pageContext().model().DecodeGenericSetting(setting_); }

void GenericPage::showGenericSetting()
{
    for (const BoundSwitch& item : switches_)
        item.box->setChecked(item.row->access.get(&setting_, -1) != 0);
    for (int i = 0; i < kTrackBars; ++i)
        trackBars_[static_cast<std::size_t>(i)]->setPos(trackBarField(i));
    valueLabels_[kGain0Bar]->setText(QString("%1 dB").arg(int(setting_.MaxPowerGain0) - kGainOffset));
    valueLabels_[kGain1Bar]->setText(QString("%1 dB").arg(int(setting_.MaxPowerGain1) - kGainOffset));

    // Each text runs its field's change handling, which stores it again.
    SetEditText(editOf(kEqBankIndexField), QString::number(setting_.EqBankIndex, 16));
    SetEditText(editOf(kI2cAddressField), Hex(setting_.I2cAddress, 2));
    SetEditText(editOf(kVidField), Hex(setting_.UsbVid, 4));
    SetEditText(editOf(kPidField), Hex(setting_.UsbPid, 4));
    SetEditText(editOf(kSerialField), HexBytes(setting_.SerialNumber));
    SetEditText(editOf(kProductField), StringText(setting_.ProductString));
    SetEditText(editOf(kManufacturerField), StringText(setting_.ManufacturerString));
    SetEditText(editOf(kUserInfoField), HexBytes(setting_.UserDefineInfo));
}

void GenericPage::reloadPage(Reload why)
{
    // For a reason other than a load, the page keeps its record and controls as they are.
    if (why != Reload::AfterLoad)
        return;
    DecodeGenericSetting();
    showGenericSetting();
}

// A model step changed header fields (the chain flags, the EQ bank index, the
// format mark): the record takes them, and the EQ bank index is shown.
void GenericPage::HeaderChanged()
{
    // Edits are committed as they are made, so decoding over setting_ drops no pending input.
    DecodeGenericSetting();
    // The header keeps bits 0-6 of the index; the page's copy holds all 8
    // bits of the recomputed one (0x80 when the EQ banks start at 2048).
    const unsigned recomputed = pageContext().model().EqRegionOffset() / 16;
    // At offset 2048 the recomputed index is 128, or 0x80, whose low seven bits are 0. If the
    // header also gives 0, the two agree and 0x80 is kept in place of 0. At offset 512 both give
    // 0x20 and nothing changes. When they disagree, the header's value stands.
    if ((recomputed & 0x7F) == setting_.EqBankIndex)
        setting_.EqBankIndex = static_cast<std::uint8_t>(recomputed);
    SetEditText(editOf(kEqBankIndexField), Hex(setting_.EqBankIndex, 2));
}

// Hands over all of setting_, not just the field that changed, so the other fields must be up to
// date whenever this is called.
void GenericPage::Commit()
{
    pageContext().model().EncodeGenericSetting(setting_);
}

// Returns a reference, so the same lookup serves to show a value and to store one. An index that
// is not one of the first four gives MaxPowerGain1.
std::uint8_t& GenericPage::trackBarField(int which)
{
    switch (which) {
    case kPlayBar: return setting_.PlayVolumeDefault;
    case kRecordBar: return setting_.RecordVolumeDefault;
    case kMixerBar: return setting_.MixerVolumeDefault;
    case kGain0Bar: return setting_.MaxPowerGain0;
    default: return setting_.MaxPowerGain1;
    }
}

void GenericPage::onCheckBoxClicked(const FieldDef& row, bool checked)
{
    row.access.set(&setting_, -1, checked ? 1 : 0);
    Commit();
}

// Runs on first display, after every move and on every repaint. The record
// is committed only when the position differs from it: a repaint that
// changes nothing leaves the image (and the dump) alone.
void GenericPage::onBarDrawn(int which)
{
    const int position = trackBars_[static_cast<std::size_t>(which)]->value();
    QLabel* label = valueLabels_[static_cast<std::size_t>(which)];
    // Set before the comparison below, so the label is right even when the position equals the
    // record. Position 57 reads "0 dB" on a gain bar and "57" on a volume bar.
    label->setText(which < kGain0Bar ? QString::number(position) : QString("%1 dB").arg(position - kGainOffset));
    std::uint8_t& field = trackBarField(which);
    if (field == position)
        return;
    // The cast loses nothing, because the ranges set in initControls end at 63.
    field = static_cast<std::uint8_t>(position);
    Commit();
}

void GenericPage::onHexFieldChanged(TextField field)
{
    QLineEdit* edit = editOf(field);
    // With an invalid character nothing is stored or committed, so setting_ and the image keep the
    // field's last valid value.
    if (!CheckHexField(edit)) {
        pageContext().services().MessageBox(OwnerOf(this), QT_TRANSLATE_NOOP("ShownText", "Invalid character"));
        return;
    }
    switch (field) {
    // The limit of four digits keeps the value within 16 bits, so the cast cuts nothing; the
    // 2-digit fields below fit their bytes in the same way.
    case kVidField: setting_.UsbVid = static_cast<std::uint16_t>(GetHexFieldValue(edit)); break;
    case kPidField: setting_.UsbPid = static_cast<std::uint16_t>(GetHexFieldValue(edit)); break;
    case kEqBankIndexField: setting_.EqBankIndex = static_cast<std::uint8_t>(GetHexFieldValue(edit)); break;
    case kI2cAddressField: setting_.I2cAddress = static_cast<std::uint8_t>(GetHexFieldValue(edit)); break;
    case kSerialField: {
        // The text is read as one number and split with the highest byte first: 0102030405ab puts
        // 0x01 (shift 40) in byte 0 and 0xab (shift 0) in byte 5, the order in which HexBytes
        // shows them. A shorter text counts as a smaller number, so "12" ends up in the last byte
        // with zeros before it.
        const std::uint64_t value = GetHexFieldValue64(edit);
        for (std::size_t i = 0; i < setting_.SerialNumber.size(); ++i)
            setting_.SerialNumber[i] = static_cast<std::uint8_t>(value >> (8 * (5 - i)));
        break;
    }
    case kUserInfoField: {
        // Digit pairs in address order, so showing the bytes and reading the
        // text back gives the same bytes.
        const QString text = edit->text();
        // The view points into the local text, which therefore has to be a named variable that
        // lasts through the parsing.
        ParseHexBytes(View(text), setting_.UserDefineInfo);
        break;
    }
    // The two string fields are connected to onStringChanged and do not come here.
    default: break;
    }
    Commit();
}

void GenericPage::onStringChanged(TextField which)
{
    // A reference, so the code below changes the record directly. Any field other than
    // kProductField is taken as the manufacturer string.
    auto& field = which == kProductField ? setting_.ProductString : setting_.ManufacturerString;
    const QString text = editOf(which)->text();
    // The text the field shows already: the bytes after its first zero byte,
    // which no text can show, stay as they are.
    if (text != StringText(field)) {
        const QByteArray bytes = text.toLatin1();  // characters beyond Latin-1 become '?'
        // Cleared first so that a shorter text leaves no rest of the old one: "Mic" written over
        // "Speaker" is followed by 25 zero bytes.
        field.fill(0);
        // A text of 28 characters fills the field without a zero byte at its end, which StringText
        // reads back in full.
        std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), qsizetype(field.size())), field.begin());
    }
    Commit();
}

QWidget* GenericPage::editorFor(const FieldDef& field) const
{
    if (field.record != FieldRecord::Generic)
        return nullptr;
    for (const BoundSwitch& item : switches_)
        if (item.row->key == field.key)
            return item.box;
    for (int i = 0; i < kTrackBars; ++i)
        if (kBarRows[i].key == field.key)
            return trackBars_[static_cast<std::size_t>(i)];
    for (int i = 0; i < kTextFields; ++i)
        if (kEditRows[i].key == field.key)
            return edits_[static_cast<std::size_t>(i)];
    return nullptr;  // the format mark and the flags the bank pages keep
}

}  // namespace pelmora
