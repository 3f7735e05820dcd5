// SPDX-License-Identifier: MIT
// A main window for widget tests: its own settings file in a temporary
// folder, scripted boxes and dialogs, no real pauses.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>

#include "support/find_control.h"
#include "widgets/controls.h"
#include "app/page_host.h"
#include "app/main_window.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "device/sleeper.h"
#include "image/defaults.h"
#include "hexfield/hex_text.h"
#include "support/recording_services.h"
#include "support/stand_ins.h"

namespace pelmora::test {

// What a user's choice in a drop-down list does.
inline void ChooseItem(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Replaces a field's whole text at once, as a paste over a selection does.
inline void PasteOver(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    edit->insert(text);
}

class WindowFixture : public ::testing::Test {
protected:
    // settings: the settings file's text, or nothing for no file at all.
    void Start(std::optional<std::string> settings = std::string("[SETTING]\nI2CTypeIndex=1\n"))
    {
        ASSERT_TRUE(folder.isValid());
        const std::string path = Path("pelmora.ini");
        if (settings) {
            std::ofstream out(path, std::ios::binary);
            out << *settings;
        }
        MainWindowOptions options;
        options.services = &services;
        options.sleeper = sleeper;
        options.backend = backendForDlg;
        options.settingsPath = path;
        options.pageAreaCache = pageAreaCache;
        options.lastFileState = lastFileState;
        dlg = std::make_unique<MainWindow>(options);
    }

    std::string Path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }

    template <typename T = QWidget>
    T* Control(int id) const
    {
        T* control = findControl<T>(dlg.get(), id);
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }

    // A control of one page. Numbers repeat across windows (the AGC/IR page
    // has a 1105 and a 1106 of its own), so a page's controls are looked up
    // under that page.
    template <typename T = QWidget>
    T* PageControl(int page, int id) const
    {
        T* control = findControl<T>(dlg->pageHost().page(page), id);
        EXPECT_NE(control, nullptr) << "page " << page << ", control " << id;
        return control;
    }

    // A paint pass of a control as the user's screen makes it: the window is
    // shown with the control's page on top, then the control repaints at once
    // and the handlers of its drawing run.
    // (A hidden page paints nothing, not even through QWidget::grab.)
    void PaintPass(int page, QWidget* control)
    {
        if (dlg->pageHost().currentPage() != page || !dlg->isVisible()) {
            dlg->show();
            dlg->pageHost().selectPage(page);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        }
        control->repaint();
        QCoreApplication::processEvents();  // the draw handlers run right after the paint
    }

    RomImageBytes& Image() { return dlg->model().EditableRomImage(); }

    GenericSetting Header() const
    {
        GenericSetting g;
        dlg->model().DecodeGenericSetting(g);
        return g;
    }

    RecordingServices services;
    NoSleep noSleep;
    Sleeper* sleeper = &noSleep;
    HidBackend* backendForDlg = nullptr;  // nullptr: hidapi
    std::optional<std::string> pageAreaCache;  // nullopt: every page built at once
    std::optional<std::string> lastFileState;  // nullopt: nothing kept for the next run
    QTemporaryDir folder;
    std::unique_ptr<MainWindow> dlg;
};

// The same with a simulated chip attached in place of hidapi, under the IDs
// the window starts with.
class DeviceWindowFixture : public WindowFixture {
protected:
    static constexpr std::uint16_t kPid = 0x161B;
    static constexpr std::uint16_t kVid = 0x0C76;

    DeviceWindowFixture() { backendForDlg = &backend; }
    // The window's link holds on to the backend and its handles on to the chip.
    ~DeviceWindowFixture() override { dlg.reset(); }

    // The EEPROM holds the default header with another product string and
    // a pattern behind it.
    void FillEeprom()
    {
        auto& eeprom = chip.Eeprom();
        for (std::size_t i = 0; i < eeprom.size(); ++i)
            eeprom[i] = i < 256 ? DefaultHeader[i] : static_cast<std::uint8_t>(i * 7 + 5);
        const char product[] = "From The Chip";
        std::copy(product, product + sizeof product, eeprom.begin() + 34);
    }

    SimulatedChip chip{2048};
    SimulatedHidBackend backend;
};

}  // namespace pelmora::test
