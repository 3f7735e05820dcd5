// SPDX-License-Identifier: MIT
// The "Show/Write ROM" page: the hexadecimal dump of the image, and writing
// the image to a .bin file, a .hex file or the EEPROM of a device with its
// own PID and VID, followed by a read-back comparison. The dump explains a
// hovered byte, opens the editor of a double-clicked one and highlights the
// bytes changed since the image was last loaded, read or saved.
#pragma once

#include <cstdint>

#include "files/image_io.h"
#include "image/records.h"
#include "pages/tab_page.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace pelmora {

class DumpView;

// The dump text: the header line "Index 00 01 .. 0f ", an empty line, then
// one row of sixteen bytes per 16 bytes ("%04x  " offset, "%02x " per byte).
// Lines end with '\n'; the last row has none.
QString FormatDump(const RomImageBytes& image, unsigned size);

class ShowWriteRomPage : public TabPage {
    Q_OBJECT
public:
    enum Target { kToBinFile = 0, kToHexFile = 1, kToEeprom = 2 };

    ShowWriteRomPage(PageContext& context, QWidget* parent);

    // Brings the dump up to date with the image; scroll position kept.
    void refreshDump();
    // The image as it is now is the one last loaded, read or saved: the
    // dump highlights what changes from here on.
    void setBaseline();
    // Writes the image to `path` in the format its name says (.bin, .hex,
    // .ihx, .ihex), `unnamed` for a name that says none, with the status
    // texts of a write to a file and the cause of a failure beside them.
    // True when the file holds the image.
    bool saveImageTo(const std::string& path, ImageFileFormat unnamed);
    // The tooltip of the byte at `offset`: its block, fields and values.
    QString explainByte(unsigned offset) const;
    // Opens the editor of a field of the byte at `offset`, preferring one
    // with bits among `bits` (the digit clicked); false when no field lies there.
    bool openEditorOf(unsigned offset, std::uint8_t bits = 0xFF);
    void reloadPage(Reload) override { refreshDump(); }
    // ImageObserver: the dump follows every change of the bytes.
    void BytesChanged() override { refreshDump(); }
    std::uint16_t pid() const { return pid_; }
    std::uint16_t vid() const { return vid_; }

public slots:
    void onWriteClicked();
    void onWriteToChosen();
    void onPidChanged();
    void onVidChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void showLegend();
    void initControls();
    void writeToFile(bool hex);
    void writeToEeprom();
    void onIdChanged(QLineEdit* edit, std::uint16_t& id);

    DumpView* dump_ = nullptr;
    QLabel* legend_ = nullptr;
    QComboBox* target_;
    QLineEdit* pidEdit_;
    QLineEdit* vidEdit_;
    std::uint16_t pid_ = 0;
    std::uint16_t vid_ = 0;
};

}  // namespace pelmora
