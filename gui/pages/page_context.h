// SPDX-License-Identifier: MIT
// What a page may ask of the application around it. The main window
// implements it; pages and dialogs know the application only through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "image/records.h"

class QWidget;

namespace pelmora {

class ChipLink;
class TabPage;
class ImageModel;
class UserServices;
struct FileDialogStart;

// The fixed indices of the page array.
enum PageIndex : int {
    kGenericPage = 0,
    kEqGainPage = 1,
    kI2cInitialPage = 2,
    kAgcIrOptionPage = 3,
    kThreeDOptionPage = 4,
    kWriteRomPage = 5,
    kPageCount = 6,
};

class PageContext {
public:
    virtual ImageModel& model() = 0;
    virtual ChipLink& Link() = 0;
    virtual UserServices& services() = 0;
    virtual void setStatusText(std::string_view text) = 0;
    // Why the operation the status text names failed (a path and the
    // system's reason), shown beside it until the next status text.
    virtual void setStatusCause(std::string_view cause) = 0;

    // The IDs of the device that loads read and Synchronize opens.
    virtual std::uint16_t readPid() const = 0;
    virtual std::uint16_t readVid() const = 0;
    // Start values of the Show/Write ROM page's own IDs.
    virtual std::uint16_t writePid() const = 0;
    virtual std::uint16_t writeVid() const = 0;

    // The page at a fixed index (PageIndex), nullptr while it does not exist.
    virtual TabPage* page(int index) const = 0;
    // Brings the page at a fixed index to the front, its tab selected.
    virtual void showPage(int index) = 0;
    // The window that owns the modal dialogs of the pages.
    virtual QWidget* mainWindow() = 0;

    // Runs a device transfer on a worker thread and returns when it has
    // ended: the window takes no input and keeps painting, the status bar
    // shows the progress. `transfer` may touch only the link and what the
    // caller copied for it, never the model or a widget.
    virtual void runTransfer(const std::function<void(ChipLink&)>& transfer) = 0;
    // A transfer holds the link: the UI thread leaves it alone meanwhile.
    virtual bool inTransfer() const = 0;

    // `stored` was saved to a file or written to the EEPROM and read back
    // the same. When the image still holds it, it has no unsaved changes.
    virtual void imageStored(const RomImageBytes& stored) = 0;
    // Where the window's file dialogs open: beside the file last loaded or
    // saved, offering its name with `extension` (".bin") when one is given.
    virtual FileDialogStart fileDialogStart(std::string_view extension) const = 0;
    // The image was saved to `path`: "File Path" shows it and the next
    // dialog opens beside it.
    virtual void fileSaved(const std::string& path) = 0;

protected:
    ~PageContext() = default;
};

}  // namespace pelmora
