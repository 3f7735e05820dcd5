// SPDX-License-Identifier: MIT
#include "app/main_window.h"
#include "pages/control_ids.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/about_dialog.h"
#include "app/last_file_state.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "app/image_plugins.h"
#include "app/page_area_cache.h"
#include "app/page_host.h"
#include "widgets/qt_user_services.h"
#include "app/status_line.h"
#include "app/transfer_guard.h"
#include "app/transfer_worker.h"
#include "device/system_hid.h"
#include "device/sleeper.h"
#include "files/image_io.h"
#include "widgets/file_causes.h"
#include "widgets/image_causes.h"
#include "widgets/hex_field.h"
#include "pages/generic_page.h"
#include "pages/show_write_rom_page.h"

namespace pelmora {

namespace {

using namespace ids::main;

// Ties the image model, its pages, the undo history and the chip link together in one window. A
// load from a file or the EEPROM fills a buffer that replaces the model's image only on success;
// then the pages reload, and the history records the step and marks it as stored. Undo and redo
// come back through putImage(), which reloads the pages too. Transfers run on a worker, and
// closing is refused meanwhile. Edits still pending must be flushed before the image or the type
// is replaced, or they would disappear into that step.
QString Hex4(unsigned value) { return QString("%1").arg(value, 4, 16, QChar('0')); }

// The status text of a failed load from a file.
std::string LoadFailureText(const ImageRead& read)
{
    switch (read.format) {
    case ImageFileFormat::IntelHex:
        return read.line == 0
                   ? Format(QT_TRANSLATE_NOOP("ShownText", "Loading data from Intel HEX file fail! Cannot read it: %s"),
                            read.why.c_str())
                   : Format(QT_TRANSLATE_NOOP("ShownText",
                                              "Loading data from Intel HEX file fail! Line %zu, column %zu: %s"),
                            read.line, read.column, read.why.c_str());
    case ImageFileFormat::Hex:
        return Format(QT_TRANSLATE_NOOP("ShownText", "Loading data from hex file fail!(%d)"), read.code);
    default: return Format(QT_TRANSLATE_NOOP("ShownText", "Loading data from bin file fail!(%d)"), read.code);
    }
}

}  // namespace

// Pads the minor number to two digits and the last two to four: 1, 2, 3, 4 gives "Pelmora Tool
// 1.02.0003.0004".
std::string FormatWindowTitle(int major, int minor, int build, int revision)
{
    return Format("Pelmora Tool %d.%.2d.%04d.%04d", major, minor, build, revision);
}

MainWindowOptions DesktopWindowOptions()
{
    MainWindowOptions options;
    options.pageAreaCache = PageAreaCache::defaultPath().toStdString();
    if (std::string state = LastFileState::defaultPath(); !state.empty())
        options.lastFileState = std::move(state);  // without a state folder, kept for this run only
    return options;
}

MainWindow::MainWindow(const MainWindowOptions& options)
    : ownServices_(options.services ? nullptr : std::make_unique<QtUserServices>(this)),
      services_(options.services ? options.services : ownServices_.get()),
      model_(*services_),
      settingsPath_(options.settingsPath.value_or(SettingsPathFor(ExecutablePath()))),
      pageAreaCachePath_(options.pageAreaCache),
      lastFile_(std::make_unique<LastFileState>(options.lastFileState))
{
    LoadImagePluginsInBackground();
    setWindowTitle(kApplicationTitle);
    setWindowIcon(AppIcon());
    statusLine_ = new StatusLine(this);
    SetControlId(statusLine_, kStatusBar);
    setStatusBar(statusLine_);
    if (options.backend == nullptr)
        ownBackend_ = MakeSystemHidBackend();
    linkServices_ = std::make_unique<UiThreadServices>(*services_, this);
    linkStatus_ = std::make_unique<UiThreadStatus>(*statusLine_, statusLine_);
    link_ = std::make_unique<ChipLink>(options.backend ? *options.backend : *ownBackend_, *linkServices_, *linkStatus_,
                                       options.sleeper ? *options.sleeper : RealSleeper());
    link_->SetRepeatBoxesOfGoneDevice(false);  // a pulled chip: one box, and the cause beside the status
    buildControls();
    initControls();
    // The image the pages show after start-up is where the history starts.
    history_ = std::make_unique<ImageHistory>(model_, [this](const ImageSnapshot& snapshot) { putImage(snapshot); });
    buildContextMenu();
}

// The pages listen to the model: they go before it does.
MainWindow::~MainWindow() { delete takeCentralWidget(); }

// Creates and connects the widgets but puts no values in them; that is left to initControls(). The
// page host comes last, below the strip of labelled controls.
void MainWindow::buildControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* strip = new QGridLayout;
    strip->setHorizontalSpacing(6);
    // The column given is the label's; the control goes into the next one. The file path, at
    // column 2 with a span of 5, has its label in column 2 and its field in columns 3 to 7.
    auto addLabelled = [&](const QString& caption, QWidget* control, int id, int row, int column, int span = 1) {
        SetControlId(control, id);
        auto* label = new QLabel(caption, central);
        label->setBuddy(control);
        // "PID:  0x" reads as "PID" to a screen reader.
        control->setAccessibleName(caption.section(QRegularExpression("[:：]"), 0, 0).trimmed());
        strip->addWidget(label, row, column, Qt::AlignRight);
        strip->addWidget(control, row, column + 1, 1, span);
    };
    loadRom_ = new QComboBox(central);
    filePath_ = new QLineEdit(central);
    filePath_->setReadOnly(true);
    readPidEdit_ = new QLineEdit(central);
    readVidEdit_ = new QLineEdit(central);
    i2cSelect_ = new QComboBox(central);
    // Six wide letters leave ample room for the four hex digits of an ID.
    const int idWidth = readPidEdit_->fontMetrics().horizontalAdvance("WWWWWW");
    readPidEdit_->setFixedWidth(idWidth);
    readVidEdit_->setFixedWidth(idWidth);
    addLabelled(tr("Load Rom"), loadRom_, kLoadRom, 0, 0);
    addLabelled(tr("File Path:"), filePath_, kFilePath, 0, 2, 5);
    addLabelled(tr("I2C Select"), i2cSelect_, kI2cSelect, 1, 0);
    addLabelled(tr("PID:  0x"), readPidEdit_, kReadPid, 1, 2);
    addLabelled(tr("VID:  0x"), readVidEdit_, kReadVid, 1, 4);
    // Column 6 holds nothing but part of the file path, so spare width goes there and the ID
    // fields stay beside their labels.
    strip->setColumnStretch(6, 1);
    // Focus follows the layout: row by row, then the pages.
    setTabOrder(loadRom_, filePath_);
    // Creation order would visit the PID and VID before the I2C box, which stands to their left.
    setTabOrder(filePath_, i2cSelect_);
    setTabOrder(i2cSelect_, readPidEdit_);
    setTabOrder(readPidEdit_, readVidEdit_);
    layout->addLayout(strip);

    pageHost_ = new PageHost(*this, central);
    // Connected before initControls() calls initPages(), so that pages created there are seen by
    // onPageCreated() too.
    connect(pageHost_, &PageHost::pageCreated, this, &MainWindow::onPageCreated);
    layout->addWidget(pageHost_, 1);
    setCentralWidget(central);

    // activated comes only from a choice by the user, also when the same entry is chosen again. A
    // file can thus be loaded twice in a row, and setCurrentIndex() calls in this class start no
    // load and record no step.
    connect(loadRom_, &QComboBox::activated, this, &MainWindow::onLoadRomChosen);
    connect(i2cSelect_, &QComboBox::activated, this, &MainWindow::onEepromTypeChanged);
    // Unlike activated, textChanged also reports text set by the program.
    connect(readPidEdit_, &QLineEdit::textChanged, this, &MainWindow::onReadPidChanged);
    connect(readVidEdit_, &QLineEdit::textChanged, this, &MainWindow::onReadVidChanged);
}

// The window's context menu: undo and redo, then the About entry (also F1).
void MainWindow::buildContextMenu()
{
    // Qt builds the menu from the window's own actions in the order they are added. Adding them to
    // the window is also what makes their shortcuts work while the menu is closed.
    addAction(history_->createUndoAction(this));
    addAction(history_->createRedoAction(this));
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    auto* about = new QAction(tr("關於 Pelmora(&A)..."), this);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::WindowShortcut);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    addAction(separator);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// A field of a page would take the undo keys for its own text, and has
// nothing to undo once the page has shown a value: the window's steps are
// what the keys undo there. The Show/Write ROM page edits no image.
void MainWindow::onPageCreated(int index, TabPage* page)
{
    if (index == kWriteRomPage)
        return;
    // Finds fields at any depth, but only those that exist now: one added to the page later would
    // keep the undo keys for its own text.
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        edit->installEventFilter(this);
}

// Runs before history_ exists, so nothing called from here may use it. The settings are read first
// because the ID fields and the EEPROM type shown come from them.
void MainWindow::initControls()
{
    updateWindowTitle();
    ReadSettingsFile();
    SetEditText(readPidEdit_, Hex4(readPid_));
    SetEditText(readVidEdit_, Hex4(readVid_));
    // Set before the pages are initialised, so that they start from this image.
    model_.ResetToDefaultImage();
    if (pageAreaCachePath_) {
        // The cache ends with this block: initPages() can use the pointer only during the call.
        const PageAreaCache cache(QString::fromStdString(*pageAreaCachePath_), PageAreaCache::keyFor(*pageHost_));
        pageHost_->initPages(&cache);
    } else {
        pageHost_->initPages();
    }
    // The position in the list is the EEPROM type: 24C02 is 0 and 24C16 is 3. showEepromType()
    // checks the type against the number of entries, so it has to follow.
    i2cSelect_->addItems({"24C02", "24C04", "24C08", "24C16"});
    showEepromType();
    // onLoadRomChosen() goes by position: 0 is the file, anything else the EEPROM.
    loadRom_->addItems({tr("From file (.bin or .hex)"), tr("From EEPROM")});
    // Adding entries to an empty box selects the first one; -1 clears that, as nothing has been
    // loaded yet.
    loadRom_->setCurrentIndex(-1);
    setStatusText(QT_TRANSLATE_NOOP("ShownText", "No data load!"));
    // A fixed size: as large as the largest page needs.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::updateWindowTitle()
{
    setWindowTitle(QString::fromStdString(
        FormatWindowTitle(PELMORA_VERSION_MAJOR, PELMORA_VERSION_MINOR, PELMORA_VERSION_PATCH, PELMORA_VERSION_TWEAK)));
}

void MainWindow::ReadSettingsFile()
{
    // Qualified, because the plain name would find this method and not the free function.
    settings_ = pelmora::ReadSettingsFile(settingsPath_);
    model_.SetEepromType(settings_.I2CTypeIndex);  // used as read: any index
    readPid_ = settings_.ReadDevicePID;
    readVid_ = settings_.ReadDeviceVID;
}

void MainWindow::setStatusText(std::string_view text) { statusLine_->SetStatusText(text); }

void MainWindow::setStatusCause(std::string_view cause) { statusLine_->SetCause(cause); }

QString MainWindow::statusText() const { return statusLine_->Text(); }

QString MainWindow::statusCause() const { return statusLine_->Cause(); }

// --- loading -----------------------------------------------------------------

void MainWindow::onLoadRomChosen(int index)
{
    history_->flush();  // the edits before the load stay a step of their own
    if (index == 0)
        loadFromFile();
    else
        loadFromEeprom();
}

// A load reads into a buffer of its own: a failed one leaves the image, the
// counts and the pages exactly as they were. Intel HEX records cover what
// they cover: every other byte keeps its value, so an Intel HEX file of part
// of the EEPROM patches the image in the window.
void MainWindow::loadFromFile()
{
    setStatusText(QT_TRANSLATE_NOOP("ShownText", "Loading data from file..."));
    const auto path = services_->OpenFileDialogAt(
        nullptr, "bin file(*.bin)|*.bin|hex file (*.hex)|*.hex|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||",
        lastFile_->dialogStart());
    if (!path) {
        setStatusText(QT_TRANSLATE_NOOP("ShownText", "Load data from file canceled"));
        refreshPages();
        return;
    }
    RomImageBytes buffer = model_.RomImage();
    const ImageRead read = ReadImageFile(*path, buffer, model_.GetRomSize(), *services_);
    const auto format = FileFormatOfName(*path);
    if (!format || IsConfigFormat(*format)) {  // refused by its name, before it was opened
        setStatusText(QT_TRANSLATE_NOOP("ShownText", "File format is invalid!"));
        setStatusCause(ReadCause(*path, read));
        refreshPages();
        return;
    }
    if (!read.ok()) {
        setStatusText(LoadFailureText(read));
        setStatusCause(ReadCause(*path, read));
        return;
    }
    model_.ReplaceImage(buffer);
    pageHost_->writeRomPage()->setBaseline();
    switch (read.format) {
    case ImageFileFormat::Bin: setStatusText(QT_TRANSLATE_NOOP("ShownText", "Loading data from bin file success")); break;
    case ImageFileFormat::Hex: setStatusText(QT_TRANSLATE_NOOP("ShownText", "Loading data from hex file success")); break;
    default: setStatusText(QT_TRANSLATE_NOOP("ShownText", "Loading data from Intel HEX file success")); break;
    }
    setStatusCause(LoadedImageCause(model_, true));
    showCurrentFile(*path);
    imageLoaded(tr("Load from file"));
}

void MainWindow::loadFromEeprom()
{
    setStatusText(QT_TRANSLATE_NOOP("ShownText", "Loading data from EEPROM!"));
    // The worker sees only these copies, never the model.
    RomImageBytes buffer = model_.RomImage();
    const unsigned size = model_.GetRomSize();
    const std::uint16_t pid = readPid_;
    const std::uint16_t vid = readVid_;
    int result = 0;
    runTransfer([&](ChipLink& link) { result = link.ReadEeprom(pid, vid, buffer, size); });
    if (result != 0) {
        setStatusText(Format(QT_TRANSLATE_NOOP("ShownText", "Loading data from EEPROM fail!(%d)"), result));
        setStatusCause(TransferCause(*link_, TransferPart::Read));
        return;
    }
    model_.ReplaceImage(buffer);
    pageHost_->writeRomPage()->setBaseline();
    setStatusText(QT_TRANSLATE_NOOP("ShownText", "Loading data from EEPROM success"));
    setStatusCause(LoadedImageCause(model_, false));
    imageLoaded(tr("Load from EEPROM"));
}

void MainWindow::imageLoaded(const QString& step)
{
    // The name has to be recorded first: markStored() flushes, and would push the load under a
    // name derived from the differences, such as "Edit 12 fields". When the load changed nothing,
    // no step is added, but the present one still becomes the stored state.
    history_->recordStep(step);
    history_->markStored(model_.RomImage());
}

void MainWindow::showCurrentFile(const std::string& path)
{
    filePath_->setText(QString::fromStdString(path));
    lastFile_->remember(path);  // the dialogs do without it when the state file cannot be written
}

FileDialogStart MainWindow::fileDialogStart(std::string_view extension) const
{
    return lastFile_->dialogStart(extension);
}

void MainWindow::fileSaved(const std::string& path) { showCurrentFile(path); }

void MainWindow::refreshPages() { reloadPages(Reload::AfterLoad); }

void MainWindow::reloadPages(Reload why)
{
    // The bank counts must match the new bytes before a page reads them.
    model_.ScanBankChain();
    for (int i = 0; i < kPageCount; ++i)
        if (TabPage* page = this->page(i))
            page->reloadPage(why);
}

void MainWindow::refreshDumpIfOpen()
{
    if (ShowWriteRomPage* page = pageHost_->writeRomPage())
        page->refreshDump();
}

void MainWindow::showEepromType()
{
    const int type = model_.EepromType();
    // A type from the settings file may lie outside the list: 7 leaves the box blank, while the
    // model keeps 7.
    i2cSelect_->setCurrentIndex(type >= 0 && type < i2cSelect_->count() ? type : -1);
}

void MainWindow::onEepromTypeChanged(int index)
{
    // Choosing the entry already shown comes here too and must not reload the pages.
    if (index == model_.EepromType())
        return;
    history_->flush();
    model_.SetEepromType(index);  // only the size changes, not the bytes
    reloadPages(Reload::AfterTypeChange);
    history_->recordStep(QCoreApplication::translate("ImageHistory", "Change EEPROM type"));
}

void MainWindow::putImage(const ImageSnapshot& snapshot)
{
    model_.ReplaceImage(snapshot.bytes, snapshot.eepromType);
    showEepromType();
}

void MainWindow::onReadPidChanged() { onDeviceIdChanged(readPidEdit_, readPid_); }
void MainWindow::onReadVidChanged() { onDeviceIdChanged(readVidEdit_, readVid_); }

void MainWindow::onDeviceIdChanged(QLineEdit* edit, std::uint16_t& id)
{
    // With invalid text the last valid ID stays in force, and the next transfer uses it.
    if (!CheckHexField(edit)) {
        services_->MessageBox(nullptr, QT_TRANSLATE_NOOP("ShownText", "Invalid character"));
        return;
    }
    id = static_cast<std::uint16_t>(GetHexFieldValue(edit));
}

// --- device transfers ------------------------------------------------------------

// The caller's result is ready when this returns; meanwhile the UI thread
// only paints, shows boxes and takes in the worker's status updates.
void MainWindow::runTransfer(const std::function<void(ChipLink&)>& transfer)
{
    // Made before the worker starts and held until the function ends, so the window counts as in
    // transfer for the whole run.
    const TransferGuard guard(this, *statusLine_);
    ChipLink& link = *link_;
    RunOnWorker([&] { transfer(link); });
}

bool MainWindow::inTransfer() const { return statusLine_->inTransfer(); }

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The transfer is tested first, so no save question comes up while one runs. Closing then
    // could destroy the link the worker is still using.
    if (inTransfer() || !mayClose())
        event->ignore();
    else
        QMainWindow::closeEvent(event);
}

bool MainWindow::mayClose()
{
    if (!history_->hasUnstoredChanges())
        return true;
    switch (services_->MessageBox(nullptr, QT_TRANSLATE_NOOP("ShownText", "Save changes before closing?"),
                                  Buttons::SaveDiscardCancel)) {
    // A save that is canceled or fails returns false, which keeps the window open with its
    // changes.
    case Answer::Save: return saveToFile();
    case Answer::Discard: return true;
    default: return false;
    }
}

// As the Show/Write ROM page writes a file: the name chosen picks the
// format, .bin when it names none.
bool MainWindow::saveToFile()
{
    const auto path = services_->SaveFileDialogAt(
        nullptr, "bin file(*.bin)|*.bin|hex file(*.hex)|*.hex|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||", ".bin",
        lastFile_->dialogStart(".bin"));
    if (!path) {
        setStatusText(QT_TRANSLATE_NOOP("ShownText", "Write data to file canceled!"));
        return false;
    }
    return pageHost_->writeRomPage()->saveImageTo(*path, ImageFileFormat::Bin);
}

// Qt offers a shortcut key to the focused widget first, as a ShortcutOverride event; a line edit
// accepts the undo keys, and the window's action would then not run. Swallowing the event here
// keeps the field from claiming them.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination combination = key->keyCombination();
        // The standard keys differ between platforms, so the two combinations createRedoAction()
        // sets are also named outright.
        const bool undoKey = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                             combination == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z) || combination == (Qt::CTRL | Qt::Key_Y);
        if (undoKey)
            return true;  // not taken by the field: the window's shortcut runs
    }
    return QMainWindow::eventFilter(watched, event);
}

// The host is checked because a caller may ask before buildControls() has made it.
TabPage* MainWindow::page(int index) const { return pageHost_ ? pageHost_->page(index) : nullptr; }

void MainWindow::showPage(int index)
{
    QTabBar* strip = pageHost_->tabStrip();
    // Each tab carries its page index as data, so the page is found by that and not by the tab's
    // position.
    for (int tab = 0; tab < strip->count(); ++tab)
        if (strip->tabData(tab).toInt() == index)
            strip->setCurrentIndex(tab);
    // Called in any case, since setCurrentIndex() signals nothing when the tab is already the
    // current one.
    pageHost_->selectPage(index);
}

void MainWindow::showAbout()
{
    AboutDialog about(this);
    // Blocks until the dialog is closed, so it can live on the stack; it is destroyed before its
    // parent.
    about.exec();
}

}  // namespace pelmora
