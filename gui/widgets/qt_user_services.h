// SPDX-License-Identifier: MIT
// The Qt side of the user services: QMessageBox with the application's title
// as caption and no icon, QFileDialog with the filter pairs converted.
#pragma once

#include <QStringList>

#include "common/user_services.h"

class QWidget;

namespace pelmora {

// The caption of every box.
inline constexpr const char* kApplicationTitle = "Pelmora";

// "a|*.a|b|*.b||" -> {"a (*.a)", "b (*.b)"}; a description that already ends
// with its patterns in brackets is kept as it stands. ';' separates patterns.
QStringList ConvertFileFilter(std::string_view filter);

class QtUserServices : public UserServices {
public:
    // mainWindow owns the boxes whose owner is nullptr or no widget.
    explicit QtUserServices(QWidget* mainWindow) : mainWindow_(mainWindow) {}

    Answer MessageBox(Owner owner, std::string_view text, Buttons buttons) override;
    std::optional<std::string> OpenFileDialog(Owner owner, std::string_view filter) override;
    std::optional<std::string> SaveFileDialog(Owner owner, std::string_view filter,
                                              std::string_view defaultExtension) override;
    std::optional<std::string> OpenFileDialogAt(Owner owner, std::string_view filter,
                                                const FileDialogStart& start) override;
    std::optional<std::string> SaveFileDialogAt(Owner owner, std::string_view filter,
                                                std::string_view defaultExtension,
                                                const FileDialogStart& start) override;

private:
    QWidget* parentWindow(Owner owner) const;
    QWidget* mainWindow_;
};

}  // namespace pelmora
