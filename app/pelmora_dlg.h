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

#include "app/settings_file.h"
#include "common/user_services.h"
#include "device/chip_link.h"
#include "image/image_model.h"

class QComboBox;
class QLineEdit;

namespace pelmora {

class CMyTabCtrl;
class CStatusBar;
class Sleeper;

struct DlgOptions {
    UserServices* services = nullptr;         // nullptr: Qt boxes and file dialogs
    Sleeper* sleeper = nullptr;               // nullptr: real pauses
    std::optional<std::string> settingsPath;  // nullopt: beside the executable
};

// "Pelmora Tool %d.%.2d.%04d.%04d"
std::string FormatWindowTitle(int major, int minor, int build, int revision);

class CPelmoraDlg : public QMainWindow, public ImageObserver {
    Q_OBJECT
public:
    explicit CPelmoraDlg(const DlgOptions& options = {});
    ~CPelmoraDlg() override;

    ImageModel& Model() { return model_; }
    const ImageModel& Model() const { return model_; }
    UserServices& Services() { return *services_; }
    ChipLink& Link() { return *link_; }
    CMyTabCtrl& TabCtrl() { return *tabCtrl_; }

    std::uint16_t ReadPid() const { return readPid_; }
    std::uint16_t ReadVid() const { return readVid_; }
    std::uint16_t WritePid() const { return settings_.WriteDevicePID; }
    std::uint16_t WriteVid() const { return settings_.WriteDeviceVID; }

    void SetStatusText(std::string_view text);
    QString StatusText() const;

    // Rescans the bank chain and has every page read and show the image.
    void RefreshPages();

    // Runs a device transfer: the window takes no input and keeps painting,
    // the status bar shows the progress, until it returns.
    void RunTransfer(const std::function<void(ChipLink&)>& transfer);
    bool InTransfer() const;

    void ShowAbout();

    // ImageObserver
    void ReloadGenericRecord() override;
    void EqBankIndexUpdated(std::uint8_t index) override;
    void RefreshDumpIfOpen() override;

public slots:
    void OnCbnSelchangeLoadRom(int index);
    void OnCbnSelchangeI2cSelect(int index);
    void OnEnChangeReadPid();
    void OnEnChangeReadVid();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void SetWindowTitle();
    void ReadSettingsFile();
    void LoadFromFile();
    void LoadFromEeprom();
    void OnEnChangeDeviceId(QLineEdit* edit, std::uint16_t& id);

    std::unique_ptr<UserServices> ownServices_;
    UserServices* services_;
    ImageModel model_;
    std::string settingsPath_;
    Settings settings_;
    std::uint16_t readPid_ = 0;
    std::uint16_t readVid_ = 0;

    CStatusBar* statusBar_ = nullptr;
    std::unique_ptr<ChipLink> link_;
    CMyTabCtrl* tabCtrl_ = nullptr;
    QComboBox* loadRom_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    QLineEdit* readPidEdit_ = nullptr;
    QLineEdit* readVidEdit_ = nullptr;
    QComboBox* i2cSelect_ = nullptr;
};

}  // namespace pelmora
