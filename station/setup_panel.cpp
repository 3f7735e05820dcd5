// SPDX-License-Identifier: MIT
#include "station/setup_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QUrlQuery>

#include <optional>
#include <tuple>

#include "production/production_record.h"

namespace pelmora::station {

// Turns a StationSetup into editable fields and back, and reads the chosen image to show what it
// is. Show fills the fields, and Entered lays them over a base set-up; Problem tells whether the
// chip IDs can be read, which Entered itself does not report. A new path or EEPROM type leads to
// ShowImage, which replaces image_. The record's URI is split on its way in and joined on its way
// out, so that the password sits in a masked field.
SetupPanel::SetupPanel(QWidget* parent)
    : QWidget(parent), imagePath_(new QLineEdit), eeprom_(new QComboBox), imageInfo_(new QLabel),
      keep_(new QRadioButton("Keep the image's serial")), newSeries_(new QRadioButton("New series")),
      continueSeries_(new QRadioButton("Continue the record's series")), start_(new QLineEdit),
      step_(new QLineEdit), record_(new QLineEdit), password_(new QLineEdit), ids_(new QLineEdit),
      differential_(new QCheckBox("Write only the words that differ"))
{
    // A row's index is the EEPROM type itself: Show, Entered and ShowImage use it without a table.
    // The rows are added before the signal is connected, so filling the box loads no image.
    for (int type = 0; type < 4; ++type)
        eeprom_->addItem(EepromName(type));
    auto* browse = new QPushButton("Browse…");
    connect(browse, &QPushButton::clicked, this, &SetupPanel::Browse);
    connect(imagePath_, &QLineEdit::editingFinished, this, &SetupPanel::ShowImage);
    connect(eeprom_, &QComboBox::currentIndexChanged, this, &SetupPanel::ShowImage);
    imageInfo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    imageInfo_->setWordWrap(true);
    start_->setPlaceholderText("12 hex digits");
    start_->setInputMask("");
    step_->setPlaceholderText("1");
#ifdef _WIN32
    // The Windows build keeps SQLite records alone.
    record_->setPlaceholderText(QString::fromStdString(production::DefaultRecordPath()));
#else
    record_->setPlaceholderText(QString::fromStdString(production::DefaultRecordPath()) + " or postgresql://…");
#endif
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText("PostgreSQL password, if any: kept until the station closes");
    // editingFinished comes from the user's editing, not from setText, so SplitPassword does not
    // set itself off when it rewrites the field.
    connect(record_, &QLineEdit::editingFinished, this, &SetupPanel::SplitPassword);
    ids_->setPlaceholderText("0c76:161b");
    differential_->setToolTip("Read each chip whole before its write and write only the words that differ from "
                              "the image (a reworked board gets only its serial); every byte is read back");
    // A button group is exclusive by default: checking one mode unchecks the others, which Show
    // and Entered count on.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b : {keep_, newSeries_, continueSeries_})
        group->addButton(b);

    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(imagePath_, 1);
    imageRow->addWidget(browse);
    auto* seriesRow = new QHBoxLayout;
    seriesRow->addWidget(new QLabel("start"));
    seriesRow->addWidget(start_);
    seriesRow->addWidget(new QLabel("step"));
    seriesRow->addWidget(step_);
    auto* modes = new QHBoxLayout;
    for (QRadioButton* b : {newSeries_, continueSeries_, keep_})
        modes->addWidget(b);
    // Two columns: the set-up stays short enough for a 1366x768 screen.
    auto* image = new QFormLayout;
    image->addRow("Image", imageRow);
    image->addRow("EEPROM", eeprom_);
    image->addRow("", imageInfo_);
    image->addRow("Chip IDs", ids_);
    image->addRow("", differential_);
    auto* record = new QFormLayout;
    record->addRow("Serials", modes);
    record->addRow("", seriesRow);
    record->addRow("Record", record_);
#ifdef _WIN32
    // The field still exists, so Show and Entered work the same on both platforms.
    password_->hide();  // no PostgreSQL record to hold a password for
#else
    record->addRow("Password", password_);
#endif
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(image, 1);
    columns->addLayout(record, 1);
}

void SetupPanel::Show(const StationSetup& setup)
{
    imagePath_->setText(setup.imagePath);
    // A changed index runs ShowImage at once, so the path has to be set before it: otherwise the
    // old image would be loaded with the new type.
    eeprom_->setCurrentIndex(setup.eepromType);
    // In an exclusive group unchecking the checked button does nothing by itself; the one call
    // that gets true switches the mode.
    keep_->setChecked(setup.serialMode == SerialMode::Keep);
    newSeries_->setChecked(setup.serialMode == SerialMode::New);
    continueSeries_->setChecked(setup.serialMode == SerialMode::Continue);
    start_->setText(setup.serialStart);
    step_->setText(setup.serialStep);
    const auto [shown, password] = SplitUriPassword(setup.record);
    record_->setText(shown);
    password_->setText(password);
    // Padded to four digits, so 0xc76 shows as 0c76, in the form ParseIds reads back.
    ids_->setText(QString::asprintf("%04x:%04x", setup.vid, setup.pid));
    differential_->setChecked(setup.differential);
    // Needed although line edits and box are connected: setText emits no editingFinished, and the
    // box signals only when its index changes.
    ShowImage();
}

namespace {

// Wants exactly two hex numbers around one colon: "0c76:161b" gives 0x0c76 and 0x161b. "0c76"
// alone, "1:2:3" and an empty half give nothing.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseIds(const QString& text)
{
    const QStringList ids = text.split(':');
    if (ids.size() != 2)
        return std::nullopt;
    bool vidOk = false, pidOk = false;
    const uint vid = ids[0].trimmed().toUInt(&vidOk, 16), pid = ids[1].trimmed().toUInt(&pidOk, 16);
    // The bound comes before the casts to 16 bits: "10000:1" would otherwise be cut to 0 and pass
    // for an ID.
    if (!vidOk || !pidOk || vid > 0xFFFF || pid > 0xFFFF)
        return std::nullopt;
    return std::pair(static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid));
}

}  // namespace

QString SetupPanel::Problem() const
{
    if (!ParseIds(ids_->text()))
        return "Chip IDs \"" + ids_->text() + "\" are not VID:PID in hex, such as 0c76:161b";
    return {};
}

// Starts from base, so that whatever the panel has no field for is carried over unchanged.
StationSetup SetupPanel::Entered(const StationSetup& base) const
{
    StationSetup setup = base;
    setup.imagePath = imagePath_->text();
    setup.eepromType = eeprom_->currentIndex();
    // New is also the answer when no button is checked.
    setup.serialMode = keep_->isChecked()             ? SerialMode::Keep
                       : continueSeries_->isChecked() ? SerialMode::Continue
                                                      : SerialMode::New;
    setup.serialStart = start_->text().trimmed();
    setup.serialStep = step_->text().trimmed();
    setup.record = JoinUriPassword(record_->text().trimmed(), password_->text());
    // IDs that cannot be read leave base's in place without a word, so ask Problem before burning
    // with the result.
    if (const auto ids = ParseIds(ids_->text()))
        std::tie(setup.vid, setup.pid) = *ids;
    setup.differential = differential_->isChecked();
    return setup;
}

QString SetupPanel::ShowImage()
{
    // Emptied first: when loading fails, Image() holds nothing rather than the previous image
    // under a new path.
    image_.reset();
    auto loaded = LoadImage(imagePath_->text(), eeprom_->currentIndex());
    if (!loaded) {
        imageInfo_->setText(QString::fromStdString(loaded.error()));
        return imageInfo_->text();
    }
    image_ = *loaded;
    // A config names its EEPROM: the set-up burns that one.
    if (image_->eepromType != eeprom_->currentIndex()) {
        // Without the blocker the new index would call ShowImage from within itself and load the
        // image a second time. The text below reads the box after this correction.
        const QSignalBlocker quiet(eeprom_);
        eeprom_->setCurrentIndex(image_->eepromType);
    }
    imageInfo_->setText(QString("%1 — %2 bytes for a %3 — SHA-256 %4")
                            .arg(QFileInfo(imagePath_->text()).fileName())
                            .arg(image_->size)
                            .arg(EepromName(eeprom_->currentIndex()))
                            .arg(QString::fromStdString(image_->sha256)));
    return {};
}

void SetupPanel::Browse()
{
    const QString path = QFileDialog::getOpenFileName(this, "Image to burn", imagePath_->text(),
                                                      "Images and configs (*.bin *.hex *.ihx *.ihex *.toml *.json);;All files (*)");
    if (path.isEmpty())
        return;
    // setText does not emit editingFinished, hence the call that follows.
    imagePath_->setText(path);
    ShowImage();
}

// A password typed into the URI moves to its own field, out of sight.
void SetupPanel::SplitPassword()
{
    const auto [shown, password] = SplitUriPassword(record_->text().trimmed());
    // A URI without a password leaves the password field alone, so editing the host does not wipe
    // a password entered before.
    if (password.isEmpty())
        return;
    record_->setText(shown);
    password_->setText(password);
}

}  // namespace pelmora::station
