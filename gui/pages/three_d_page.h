// SPDX-License-Identifier: MIT
// The "3D Option" page: the FBM switch and the alpha and beta coefficients of
// the left and right channels (three bytes of the header). Every change is
// stored into the image at once. The "Indep." and "Inv." boxes couple a
// coefficient across the channels (same value, or 15 - v); they belong to
// the page only. Synchronize mirrors the coefficients into the chip's 3D
// registers as the bars move.
#pragma once

#include <array>

#include <QColor>

#include "device/synchronize.h"
#include "image/records.h"
#include "pages/sync_page.h"

class QCheckBox;
class QLabel;

namespace pelmora {

class TrackBar;
class ShadeButton;

class ThreeDPage : public SyncPage<ThreeDSync> {
    Q_OBJECT
public:
    ThreeDPage(PageContext& context, QWidget* parent);

    const ThreeDSetting& setting() const { return setting_; }

    // The record from the image, then shown.
    void loadThreeDSetting();
    // The record from the built-in default header, then shown.
    void loadThreeDDefaults();
    void updateControls();
    // After a load the page shows the new image before it next paints (its
    // bars store the record when they are moved); a type change leaves it.
    // Either way a synchronised page then sends what it shows.
    void reloadPage(Reload why) override;
    QWidget* editorFor(const FieldDef& field) const override;

public slots:
    void onFbmClicked();
    void onResetClicked();
    void onAlphaIndepClicked();
    void onAlphaInvClicked();
    void onBetaIndepClicked();
    void onBetaInvClicked();
    void onLeftAlphaDrawn() { onBarDrawn(kLeftAlphaBar); }
    void onLeftBetaDrawn() { onBarDrawn(kLeftBetaBar); }
    void onRightAlphaDrawn() { onBarDrawn(kRightAlphaBar); }
    void onRightBetaDrawn() { onBarDrawn(kRightBetaBar); }

protected:
    // Synchronize: the coefficients and the FBM bit.
    void sendRecord() override;

private:
    enum Bar { kLeftAlphaBar, kLeftBetaBar, kRightAlphaBar, kRightBetaBar, kBars };

    void buildControls();
    void initControls();
    // Runs on first display, after every move and on every repaint.
    void onBarDrawn(Bar bar);
    // The record field a bar shows.
    std::uint8_t& coefficient(Bar bar);
    void showFbm();
    // Each bar's coefficient in its readout.
    void showValues();
    // Encodes the record into the image when the image holds other values.
    void storeRecord();

    ThreeDSetting setting_;
    bool alphaIndep_ = true, alphaInv_ = false, betaIndep_ = true, betaInv_ = false;
    QColor fbmNormalColor_ = Qt::black;
    // A bar handler is running: the partner bar it moves leaves the work to it.
    bool drawing_ = false;
    bool showing_ = false;  // UpdateControls: the caller sends the whole record after it
    // The record holds a change the image has not got yet (its register
    // write failed); the next drawing pass stores it.
    bool unstored_ = false;
    ShadeButton* fbm_ = nullptr;
    ShadeButton* reset_ = nullptr;
    std::array<TrackBar*, kBars> bars_{};
    std::array<QLabel*, kBars> values_{};  // by Bar
    QCheckBox* alphaIndepBox_ = nullptr;
    QCheckBox* alphaInvBox_ = nullptr;
    QCheckBox* betaIndepBox_ = nullptr;
    QCheckBox* betaInvBox_ = nullptr;
};

}  // namespace pelmora
