// The "Show/Write ROM" page: the hexadecimal dump of the image, and writing
// the image to a .bin file, a .hex file or the EEPROM of a device with its
// own PID and VID, followed by a read-back comparison.
#pragma once

#include <cstdint>

#include "image/records.h"
#include "pages/tab_page.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace pelmora {

// The dump text: the header line "Index 00 01 .. 0f ", an empty line, then
// one row of sixteen bytes per 16 bytes ("%04x  " offset, "%02x " per byte).
// Lines end with '\n'; the last row has none.
QString FormatDump(const RomImageBytes& image, unsigned size);

class ShowWriteRomPage : public TabPage {
    Q_OBJECT
public:
    enum Target { kToBinFile = 0, kToHexFile = 1, kToEeprom = 2 };

    ShowWriteRomPage(PageContext& context, QWidget* parent);

    // Rebuilds the dump from the image; scroll position kept.
    void RefreshDump();
    void ReloadPage(Reload) override { RefreshDump(); }
    // ImageObserver: the dump follows every change of the bytes.
    void BytesChanged() override { RefreshDump(); }
    std::uint16_t Pid() const { return pid_; }
    std::uint16_t Vid() const { return vid_; }

public slots:
    void onWriteClicked();
    void onWriteToChosen();
    void onPidChanged();
    void onVidChanged();

private:
    void BuildControls();
    void initControls();
    void WriteToFile(bool hex);
    void WriteToEeprom();
    void onIdChanged(QLineEdit* edit, std::uint16_t& id);

    QPlainTextEdit* dump_;
    QComboBox* target_;
    QLineEdit* pidEdit_;
    QLineEdit* vidEdit_;
    QString dumpText_;
    std::uint16_t pid_ = 0;
    std::uint16_t vid_ = 0;
};

}  // namespace pelmora
