// SPDX-License-Identifier: MIT
// The "Generic" page: the general fields of the image header. It keeps one
// decoded GenericSetting, stores every edit into it and has the whole record
// encoded into the header after each change (the commit), so the dump follows.
#pragma once

#include <array>
#include <vector>

#include "image/records.h"
#include "pages/tab_page.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace pelmora {

class TrackBar;

class GenericPage : public TabPage {
    Q_OBJECT
public:
    GenericPage(PageContext& context, QWidget* parent);

    GenericSetting& setting() { return setting_; }
    const GenericSetting& setting() const { return setting_; }

    // Decodes the header into the record (after a load, before showing).
    void DecodeGenericSetting();
    // Shows the record in every control; showing stores each shown value
    // back, as the change handlers do.
    void showGenericSetting();
    // After a load: decode and show; an EEPROM type change leaves the page.
    void reloadPage(Reload why) override;
    // ImageObserver
    void HeaderChanged() override;
    QWidget* editorFor(const FieldDef& field) const override;

private:
    enum Bar { kPlayBar, kRecordBar, kMixerBar, kGain0Bar, kGain1Bar, kTrackBars };
    // The edits, in the order the page shows them.
    enum TextField {
        kVidField,
        kPidField,
        kSerialField,
        kProductField,
        kManufacturerField,
        kUserInfoField,
        kI2cAddressField,
        kEqBankIndexField,
        kTextFields
    };

    void initControls();
    void buildControls();
    void Commit();

    void onCheckBoxClicked(const FieldDef& row, bool checked);
    void onBarDrawn(int which);
    void onHexFieldChanged(TextField field);
    void onStringChanged(TextField field);

    std::uint8_t& trackBarField(int which);
    QLineEdit* editOf(TextField field) const { return edits_[field]; }

    // A check box and the row of the field it shows.
    struct BoundSwitch {
        QCheckBox* box;
        const FieldDef* row;
    };

    GenericSetting setting_;
    std::vector<BoundSwitch> switches_;
    std::array<TrackBar*, kTrackBars> trackBars_{};
    std::array<QLabel*, kTrackBars> valueLabels_{};
    std::array<QLineEdit*, kTextFields> edits_{};
};

}  // namespace pelmora
