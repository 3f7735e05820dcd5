// SPDX-License-Identifier: MIT
// The one way core code talks to the user: message boxes, file dialogs and
// the status line. The Qt window implements it; tests script it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// A window of the UI that can own a box. Core code only hands it back to the
// user services, which know what window it is.
class OwnerWindow {
public:
    virtual ~OwnerWindow() = default;
};

// Who owns a box; nullptr stands for the application's main window.
using Owner = const OwnerWindow*;

// Where a file dialog opens: a folder, and a file name it offers (empty:
// the dialog's own choice).
struct FileDialogStart {
    std::string folder;
    std::string name;
};

enum class Buttons { Ok, YesNoCancel, SaveDiscardCancel };
enum class Answer { Ok, Yes, No, Cancel, Save, Discard };

class UserServices {
public:
    virtual ~UserServices() = default;

    // A modal box with the application's title as caption and no icon.
    // Closing it without a button answers Cancel (Ok for a box with only OK).
    virtual Answer MessageBox(Owner owner, std::string_view text, Buttons buttons = Buttons::Ok) = 0;

    // filter: pairs of texts separated by '|', e.g. "bin file(*.bin)|*.bin||".
    // Returns the chosen full path, or nothing when the user cancels.
    virtual std::optional<std::string> OpenFileDialog(Owner owner, std::string_view filter) = 0;
    virtual std::optional<std::string> SaveFileDialog(Owner owner, std::string_view filter,
                                                      std::string_view defaultExtension) = 0;
    // The same, opening in `start`. Services that cannot place a dialog
    // keep these defaults, which open it wherever the calls above do.
    virtual std::optional<std::string> OpenFileDialogAt(Owner owner, std::string_view filter,
                                                        const FileDialogStart& start)
    {
        (void)start;
        return OpenFileDialog(owner, filter);
    }
    virtual std::optional<std::string> SaveFileDialogAt(Owner owner, std::string_view filter,
                                                        std::string_view defaultExtension,
                                                        const FileDialogStart& start)
    {
        (void)start;
        return SaveFileDialog(owner, filter, defaultExtension);
    }
};

// The main window's status line; long operations report progress through it.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void SetStatusText(std::string_view text) = 0;
    // percent in 0..100; called together with the progress text.
    virtual void SetProgress(int percent) { (void)percent; }
};

// printf-style formatting into a std::string, for the texts of the boxes.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pelmora
