// SPDX-License-Identifier: MIT
// The set-up of a run: the image to burn (its name, size, checksum and the
// EEPROM type), the serial series, the record and the chips' IDs. A record
// URI's password lives in a field of its own that never shows it; the URI
// field shows the rest.
#pragma once

#include <QWidget>

#include "station/station_setup.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace pelmora::station {

class SetupPanel : public QWidget {
    Q_OBJECT
public:
    explicit SetupPanel(QWidget* parent = nullptr);

    void Show(const StationSetup& setup);
    // The set-up as entered, the URI with its password put back.
    StationSetup Entered(const StationSetup& base) const;
    // Why the set-up as entered cannot be burned with (chip IDs that are
    // no VID:PID), or empty.
    QString Problem() const;
    // Reads the image and shows what it is; the error, or empty.
    QString ShowImage();
    const std::optional<LoadedImage>& Image() const { return image_; }

    QLineEdit* RecordField() const { return record_; }
    QLineEdit* PasswordField() const { return password_; }
    QLineEdit* IdsField() const { return ids_; }
    QCheckBox* DifferentialBox() const { return differential_; }

private:
    void Browse();
    void SplitPassword();

    QLineEdit* imagePath_;
    QComboBox* eeprom_;
    QLabel* imageInfo_;
    QRadioButton* keep_;
    QRadioButton* newSeries_;
    QRadioButton* continueSeries_;
    QLineEdit* start_;
    QLineEdit* step_;
    QLineEdit* record_;
    QLineEdit* password_;
    QLineEdit* ids_;
    QCheckBox* differential_;
    std::optional<LoadedImage> image_;
};

}  // namespace pelmora::station
