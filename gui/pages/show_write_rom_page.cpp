// SPDX-License-Identifier: MIT
#include "pages/show_write_rom_page.h"
#include "pages/control_ids.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "device/chip_link.h"
#include "files/image_io.h"
#include "image/byte_fields.h"
#include "image/dump_text.h"
#include "pages/dump_view.h"
#include "pages/field_controls.h"
#include "widgets/file_causes.h"
#include "widgets/image_causes.h"
#include "widgets/hex_field.h"
#include "widgets/shown_text.h"
#include "pages/page_widgets.h"

namespace pelmora {

namespace {

using namespace ids::write_rom;

// Shows the model's image as a hexadecimal dump and writes it to a file or to an EEPROM. The
// constructor builds the controls and then fills them; later model changes redraw the dump, and
// accepted edits of the two ID fields go into pid_ and vid_, which an EEPROM write uses. The
// chosen target decides which of two write paths the button takes, and both report through the
// status line. Success on either path moves the dump's baseline and hands the stored bytes to the
// page context; a cancelled or failed write leaves the baseline alone.
QString Hex(unsigned value, int digits) { return QString("%1").arg(value, digits, 16, QChar('0')); }

}  // namespace

QString FormatDump(const RomImageBytes& image, unsigned size)
{
    return QString::fromStdString(DumpText(image, size));
}

// buildControls comes first because target_ and the two ID edits hold no valid pointer until it
// has run, and initControls uses them.
ShowWriteRomPage::ShowWriteRomPage(PageContext& context, QWidget* parent) : TabPage(context, parent)
{
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void ShowWriteRomPage::buildControls()
{
    setFont(PageFont());
    auto* layout = new QVBoxLayout(this);

    dump_ = new DumpView(this);
    SetControlId(dump_, kDump);
    dump_->setFont(DumpFont());
    dump_->setAccessibleName(tr("ROM Dump"));
    // Room for a whole row and sixteen of them.
    const QFontMetrics metrics(dump_->font());
    // 54 characters, measured as zeros: four offset digits and two spaces make 6, and sixteen
    // bytes of two digits and a space make 48.
    const int rowWidth = metrics.horizontalAdvance(QString(6 + 16 * 3, QChar('0')));
    // Eighteen line heights fit the header line, the empty line under it and sixteen rows of
    // bytes.
    dump_->setMinimumSize(rowWidth + 2 * dump_->frameWidth() + 28, metrics.lineSpacing() * 18);
    layout->addWidget(dump_, 1);
    legend_ = new QLabel(this);
    showLegend();
    layout->addWidget(legend_);
    // Each call builds the text from the model as it is then, so an explanation follows edits
    // without being refreshed.
    dump_->setExplainer([this](unsigned offset) { return explainByte(offset); });
    // The signal has to pass both the offset and the bits: a slot's default argument is not used
    // in such a connection.
    connect(dump_, &DumpView::byteDoubleClicked, this, &ShowWriteRomPage::openEditorOf);

    auto* controls = new QHBoxLayout;
    auto* writeToLabel = new QLabel(tr("Write To:"), this);
    target_ = new QComboBox(this);
    SetControlId(target_, kWriteTo);
    writeToLabel->setBuddy(target_);
    target_->setAccessibleName(AccessibleText(writeToLabel->text()));
    controls->addWidget(writeToLabel);
    controls->addWidget(target_);
    controls->addSpacing(16);
    // Read after setFont, so it measures the page's font. Six wide letters leave room for the four
    // digits of a 16-bit ID.
    const int idWidth = fontMetrics().horizontalAdvance("WWWWWW");
    auto addId = [&](const QString& caption, int id) {
        auto* label = new QLabel(caption, this);
        auto* edit = new QLineEdit(this);
        SetControlId(edit, id);
        edit->setFixedWidth(idWidth);
        label->setBuddy(edit);
        edit->setAccessibleName(AccessibleText(caption));
        controls->addWidget(label);
        controls->addWidget(edit);
        return edit;
    };
    pidEdit_ = addId(tr("PID:"), kPid);
    vidEdit_ = addId(tr("VID:"), kVid);
    controls->addStretch(1);
    auto* write = new QPushButton(tr("Write"), this);
    SetControlId(write, kWrite);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then start
    // a write.
    write->setAutoDefault(false);
    write->setAccessibleName(write->text());
    controls->addWidget(write);
    layout->addLayout(controls);

    connect(write, &QPushButton::clicked, this, &ShowWriteRomPage::onWriteClicked);
    // activated is sent for the user's choice only, not for setCurrentIndex, so initControls calls
    // onWriteToChosen itself.
    connect(target_, &QComboBox::activated, this, &ShowWriteRomPage::onWriteToChosen);
    connect(pidEdit_, &QLineEdit::textChanged, this, &ShowWriteRomPage::onPidChanged);
    connect(vidEdit_, &QLineEdit::textChanged, this, &ShowWriteRomPage::onVidChanged);
}

void ShowWriteRomPage::initControls()
{
    // The entries must stay in the order of the Target values, since currentIndex() is compared
    // with those: 0 is .bin, 1 is .hex and 2 is the EEPROM.
    target_->addItems({tr("To file (.bin)"), tr("To file (.hex)"), tr("To EEPROM")});
    // Filling an empty combo selects its first entry. Going back to -1 means that no target is
    // chosen until the user picks one.
    target_->setCurrentIndex(-1);
    // The baseline before the first text, so that the start-up does not mark
    // every byte against an empty baseline only to clear the marks again.
    setBaseline();
    refreshDump();
    // The members are set directly, so they hold the context's IDs whether or not showing the
    // texts runs the change handlers.
    pid_ = pageContext().writePid();
    vid_ = pageContext().writeVid();
    SetEditText(pidEdit_, Hex(pid_, 4));
    SetEditText(vidEdit_, Hex(vid_, 4));
    // With index -1 this leaves both ID edits disabled.
    onWriteToChosen();
}

// Leaves the baseline alone, so a redraw after an edit keeps the marks of the bytes changed so
// far.
void ShowWriteRomPage::refreshDump()
{
    dump_->showImage(pageContext().model().RomImage(), pageContext().model().GetRomSize());
}

void ShowWriteRomPage::showLegend()
{
    // The colour goes into the text as a "#rrggbb" name, so the label cannot follow the palette by
    // itself and the whole text is set again.
    legend_->setText(tr("<span style=\"background-color:%1\">&nbsp;Highlighted&nbsp;</span>: changed since last "
                        "load or save. Hover a byte to name it, double-click it to edit it.")
                         .arg(DumpView::highlightColor(palette()).name()));
}

// The marks' colour follows a light or dark palette, and so does the
// legend's; the page's palette is the one the dump inherits.
void ShowWriteRomPage::changeEvent(QEvent* event)
{
    TabPage::changeEvent(event);
    // A palette change may arrive before buildControls has made the label; legend_ starts as null
    // to tell that case.
    if (event->type() == QEvent::PaletteChange && legend_ != nullptr)
        showLegend();
}

void ShowWriteRomPage::setBaseline() { dump_->setBaseline(pageContext().model().RomImage()); }

QString ShowWriteRomPage::explainByte(unsigned offset) const
{
    const ImageModel& model = pageContext().model();
    // Made anew from the model's present layout on each call, so no map is left over from a layout
    // that has since changed.
    const ByteFieldMap map(ModelLayout(model));
    QStringList lines;
    for (const std::string& line : map.Explain(model.RomImage(), offset).Lines())
        lines << ShownText(line);
    return lines.join('\n');
}

bool ShowWriteRomPage::openEditorOf(unsigned offset, std::uint8_t bits)
{
    const ByteFieldMap map(ModelLayout(pageContext().model()));
    // Fields under the clicked digit come first. With bits 0xF0, a field that lies only in bits 0
    // to 3 is not among them, and the wider lookup below then offers it.
    std::vector<FieldPath> fields = map.FieldsAt(offset, bits);
    if (fields.empty()) {
        const auto all = map.FieldsAt(offset);
        fields.assign(all.begin(), all.end());
    }
    // Reached empty only when the byte belongs to no field at all, which is the one case that
    // returns false. Past this point front() is valid.
    if (fields.empty())
        return false;
    // The first field that has a control; without one, its page all the same.
    for (const FieldPath& path : fields)
        if (OpenFieldEditor(pageContext(), path) != nullptr)
            return true;
    OpenFieldEditor(pageContext(), fields.front());
    return true;
}

// Only the EEPROM path uses the IDs, so their edits are open for that target alone; having no
// choice (-1) counts as not the EEPROM.
void ShowWriteRomPage::onWriteToChosen()
{
    const bool device = target_->currentIndex() == kToEeprom;
    pidEdit_->setEnabled(device);
    vidEdit_->setEnabled(device);
}

void ShowWriteRomPage::onPidChanged() { onIdChanged(pidEdit_, pid_); }
void ShowWriteRomPage::onVidChanged() { onIdChanged(vidEdit_, vid_); }

// Serves both ID edits: `id` refers to pid_ or vid_ itself. Text that fails the check is reported
// and leaves the last accepted value in place, so the member can differ from what the edit shows.
void ShowWriteRomPage::onIdChanged(QLineEdit* edit, std::uint16_t& id)
{
    if (!CheckHexField(edit)) {
        pageContext().services().MessageBox(OwnerOf(this), QT_TRANSLATE_NOOP("ShownText", "Invalid character"));
        return;
    }
    id = static_cast<std::uint16_t>(GetHexFieldValue(edit));
}

void ShowWriteRomPage::onWriteClicked()
{
    switch (target_->currentIndex()) {
    case kToBinFile: writeToFile(false); break;
    case kToHexFile: writeToFile(true); break;
    case kToEeprom: writeToEeprom(); break;
    // Burning the EEPROM is never a default: with no target chosen the PID
    // and VID edits are disabled, and the user may not know they are used.
    default: pageContext().setStatusText(QT_TRANSLATE_NOOP("ShownText", "Choose where to write first")); break;
    }
}

void ShowWriteRomPage::writeToFile(bool hex)
{
    pageContext().setStatusText(hex ? QT_TRANSLATE_NOOP("ShownText", "Write data to hex file")
                                    : QT_TRANSLATE_NOOP("ShownText", "Write data to bin file"));
    // Intel HEX is offered in the dialog only: a name ending .ihx or .ihex
    // chooses it, whichever entry of the combo opened the dialog.
    const char* extension = hex ? ".hex" : ".bin";
    const auto path = pageContext().services().SaveFileDialogAt(
        OwnerOf(this),
        hex ? "hex file(*.hex)|*.hex|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||"
            : "bin file(*.bin)|*.bin|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||",
        extension, pageContext().fileDialogStart(extension));
    if (!path) {
        pageContext().setStatusText(QT_TRANSLATE_NOOP("ShownText", "Write data to file canceled!"));
        return;
    }
    saveImageTo(*path, hex ? ImageFileFormat::Hex : ImageFileFormat::Bin);
}

bool ShowWriteRomPage::saveImageTo(const std::string& path, ImageFileFormat unnamed)
{
    // The name's format wins over the combo's: a .bin never holds hex text.
    const ImageFileFormat format = FileFormatOfName(path).value_or(unnamed);
    const ImageModel& model = pageContext().model();
    const FileWrite written = IsConfigFormat(format)
                                  ? FileWrite{WriteResult::NotAFile, 0}
                                  : WriteImageFile(path, format, model.RomImage().data(), model.GetRomSize());
    if (!written.ok()) {
        pageContext().setStatusText(
            Format(QT_TRANSLATE_NOOP("ShownText", "Write data to file fail!(%d)"), static_cast<int>(written.result)));
        pageContext().setStatusCause(
            IsConfigFormat(format)
                ? Format(QT_TRANSLATE_NOOP("ShownText", "Cannot write %s: %s"), path.c_str(),
                         QT_TRANSLATE_NOOP("ShownText", "a config is written by pelmora-cli encode; "
                                                        "the window writes .bin, .hex and Intel HEX images"))
                : WriteCause(path, written));
        return false;
    }
    pageContext().setStatusText(QT_TRANSLATE_NOOP("ShownText", "Write data to file success"));
    pageContext().fileSaved(path);
    setBaseline();
    pageContext().imageStored(model.RomImage());
    return true;
}

void ShowWriteRomPage::writeToEeprom()
{
    pageContext().setStatusText(QT_TRANSLATE_NOOP("ShownText", "Write data to EEPROM"));
    if (!pageContext().model().ConfirmWriteFormat()) {
        pageContext().setStatusText(Format(QT_TRANSLATE_NOOP("ShownText", "Write data to EEPROM fail!(%d)"),
                                           ToInt(WriteEepromCode::Cancelled)));
        return;
    }
    // The worker gets copies: the bytes as the user pressed "Write", a format
    // conversion included, and the IDs. What the UI thread runs meanwhile
    // cannot change what is written or what the read-back is compared with.
    const RomImageBytes snapshot = pageContext().model().RomImage();
    const std::span<const std::uint8_t> image(snapshot.data(), pageContext().model().GetRomSize());
    const std::uint16_t pid = pid_;
    const std::uint16_t vid = vid_;
    ChipLink::VerifiedWrite result;
    pageContext().runTransfer([&](ChipLink& link) { result = link.WriteAndVerify(pid, vid, image); });
    if (result.code != 0) {
        pageContext().setStatusText(Format(result.readingBack
                                               ? QT_TRANSLATE_NOOP("ShownText", "Load data to EEPROM fail!(%d)")
                                               : QT_TRANSLATE_NOOP("ShownText", "Write data to EEPROM fail!(%d)"),
                                           result.code));
        pageContext().setStatusCause(
            TransferCause(pageContext().Link(), result.readingBack ? TransferPart::ReadBack : TransferPart::Write));
        return;
    }
    if (!result.same) {
        pageContext().setStatusText(QT_TRANSLATE_NOOP("ShownText", "Data compare fail!"));
        return;
    }
    pageContext().setStatusText(QT_TRANSLATE_NOOP("ShownText", "Write data to EEPROM success!"));
    // The chip holds the bytes written; edits made while it ran differ from those.
    dump_->setBaseline(snapshot);
    pageContext().imageStored(snapshot);
}

}  // namespace pelmora
