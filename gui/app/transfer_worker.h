// SPDX-License-Identifier: MIT
// Device transfers off the UI thread.
//
// Who owns what while a transfer runs:
// - the worker thread owns the window's ChipLink (its register cache), the
//   HID backend and the sleeper, and whatever the transfer's own buffers are;
// - the UI thread owns the image model, the pages and every widget, and shows
//   the boxes, the status texts and the progress the worker hands over.
// The UI thread touches none of the worker's things until the worker ended:
// the window takes no input meanwhile, so no Synchronize send can start, and
// the passes a Synchronize page's bars make after a repaint only repeat what
// the chip has got, which stays off the wire.
// Outside transfers the UI thread owns the link and the backend.
#pragma once

#include <functional>

#include "common/user_services.h"

class QObject;

namespace pelmora {

// Boxes and file dialogs for code that may run on a worker: called on the UI
// thread it is the wrapped services; called on another thread it has the UI
// thread show the box and waits for the answer.
class UiThreadServices : public UserServices {
public:
    // `ui` lives on the UI thread and outlives every call.
    UiThreadServices(UserServices& target, QObject* ui) : target_(target), ui_(ui) {}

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
    UserServices& target_;
    QObject* ui_;
};

// A status line for code that may run on a worker: called on the UI thread it
// is the wrapped sink; called on another thread it posts the update to the UI
// thread and goes on. Updates arrive in the order they were made.
class UiThreadStatus : public StatusSink {
public:
    // `ui` lives on the UI thread and outlives every posted update.
    UiThreadStatus(StatusSink& target, QObject* ui) : target_(target), ui_(ui) {}

    void SetStatusText(std::string_view text) override;
    void SetProgress(int percent) override;

private:
    StatusSink& target_;
    QObject* ui_;
};

// Runs `job` on a thread of its own and returns when it has ended. The
// calling (UI) thread waits in an event loop of its own meanwhile: it paints,
// shows the boxes the job asks for and takes in the job's status updates,
// every one of which has arrived when this returns.
void RunOnWorker(const std::function<void()>& job);

}  // namespace pelmora
