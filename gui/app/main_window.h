// SPDX-License-Identifier: MIT
// The main window: it owns the image model, the chip link, the user services
// and the status bar, reads the settings file, hosts the pages and loads
// images from files or from the EEPROM. Image and device logic live in the
// core; this class wires them to the widgets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>

#include "app/image_history.h"
#include "common/settings_file.h"
#include "common/user_services.h"
#include "device/chip_link.h"
#include "image/image_model.h"
#include "pages/page_context.h"
#include "pages/tab_page.h"

class QComboBox;
class QLineEdit;

namespace pelmora {

class PageHost;
class StatusLine;
class HidBackend;
class LastFileState;
class Sleeper;
class UiThreadServices;
class UiThreadStatus;

struct MainWindowOptions {
    UserServices* services = nullptr;         // nullptr: Qt boxes and file dialogs
    Sleeper* sleeper = nullptr;               // nullptr: real pauses
    HidBackend* backend = nullptr;            // nullptr: hidapi
    std::optional<std::string> settingsPath;  // nullopt: beside the executable
    // The page area's size from the last start (see app/page_area_cache.h);
    // nullopt: every page is built before the window shows.
    std::optional<std::string> pageAreaCache;
    // Where the file last loaded or saved is kept for the next run (see
    // app/last_file_state.h); nullopt: only for this run.
    std::optional<std::string> lastFileState;
};

// The options of the window the desktop program shows: everything real, the
// page area's size cached under the user's cache folder.
MainWindowOptions DesktopWindowOptions();

// "Pelmora Tool %d.%.2d.%04d.%04d"
std::string FormatWindowTitle(int major, int minor, int build, int revision);

class MainWindow : public QMainWindow, public PageContext, public OwnerWindow {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowOptions& options = {});
    ~MainWindow() override;

    // PageContext
    ImageModel& model() override { return model_; }
    UserServices& services() override { return *services_; }
    ChipLink& Link() override { return *link_; }
    std::uint16_t readPid() const override { return readPid_; }
    std::uint16_t readVid() const override { return readVid_; }
    std::uint16_t writePid() const override { return settings_.WriteDevicePID; }
    std::uint16_t writeVid() const override { return settings_.WriteDeviceVID; }
    void setStatusText(std::string_view text) override;
    void setStatusCause(std::string_view cause) override;
    TabPage* page(int index) const override;
    void showPage(int index) override;
    QWidget* mainWindow() override { return this; }
    // `transfer` runs on a worker thread that owns the link until it ends;
    // see app/transfer_worker.h for who owns what meanwhile.
    void runTransfer(const std::function<void(ChipLink&)>& transfer) override;
    void imageStored(const RomImageBytes& stored) override { history_->markStored(stored); }
    FileDialogStart fileDialogStart(std::string_view extension) const override;
    void fileSaved(const std::string& path) override;

    const ImageModel& model() const { return model_; }
    // Every change of the image as one step; undone and redone from the
    // context menu and with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
    ImageHistory& history() { return *history_; }
    PageHost& pageHost() { return *pageHost_; }
    QString statusText() const;
    // The cause shown beside the status text; empty when none.
    QString statusCause() const;

    // Rescans the bank chain and has every page read and show the image.
    void refreshPages();
    // The Show/Write ROM page rebuilds its dump.
    void refreshDumpIfOpen();

    bool inTransfer() const override;

    void showAbout();

public slots:
    void onLoadRomChosen(int index);
    void onEepromTypeChanged(int index);
    void onReadPidChanged();
    void onReadVidChanged();

protected:
    // With unsaved changes, closing asks whether to save them first.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void initControls();
    void updateWindowTitle();
    void ReadSettingsFile();
    void loadFromFile();
    void loadFromEeprom();
    void onDeviceIdChanged(QLineEdit* edit, std::uint16_t& id);
    // Scans the bank chain, then every page reloads in index order.
    void reloadPages(Reload why);
    // "I2C Select" shows the model's EEPROM type.
    void showEepromType();

    // Undo and redo put a snapshot back: the pages show it, and those
    // synchronising send it, as after a load.
    void putImage(const ImageSnapshot& snapshot);
    // A load replaced the image: one step, and nothing unsaved.
    void imageLoaded(const QString& step);
    // `path` was loaded or saved: File Path shows it, the dialogs start there.
    void showCurrentFile(const std::string& path);
    void buildContextMenu();
    void onPageCreated(int index, TabPage* page);
    bool mayClose();
    // The image to a .bin or .hex file chosen by the user; false when
    // cancelled or failed.
    bool saveToFile();

    std::unique_ptr<UserServices> ownServices_;
    UserServices* services_;
    ImageModel model_;
    std::string settingsPath_;
    std::optional<std::string> pageAreaCachePath_;
    std::unique_ptr<LastFileState> lastFile_;
    Settings settings_;
    std::uint16_t readPid_ = 0;
    std::uint16_t readVid_ = 0;

    StatusLine* statusLine_ = nullptr;
    std::unique_ptr<HidBackend> ownBackend_;
    // The link reaches the boxes and the status line only through these, so
    // it may run on a transfer's worker.
    std::unique_ptr<UiThreadServices> linkServices_;
    std::unique_ptr<UiThreadStatus> linkStatus_;
    std::unique_ptr<ChipLink> link_;
    PageHost* pageHost_ = nullptr;
    QComboBox* loadRom_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    QLineEdit* readPidEdit_ = nullptr;
    QLineEdit* readVidEdit_ = nullptr;
    QComboBox* i2cSelect_ = nullptr;
    std::unique_ptr<ImageHistory> history_;  // observes model_: declared after it
};

}  // namespace pelmora
