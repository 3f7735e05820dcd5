// SPDX-License-Identifier: MIT
// The file the user last loaded or saved in the window, kept for the file
// dialogs: this run's, and for the next run a small state file (one path)
// under the user's state folder, written with the one atomic writer and
// read through the bounded reader. A lost or damaged state file only means
// the dialogs open where they would without it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/user_services.h"
#include "files/file_writer.h"

namespace pelmora {

class LastFileState {
public:
    // `stateFile`: where the last run left its file; nullopt keeps nothing
    // between runs.
    explicit LastFileState(std::optional<std::string> stateFile);

    // last-file in the user's state folder (StateFolder()); "" without one.
    static std::string defaultPath();

    // The file last loaded or saved, this run's or else the last run's;
    // empty when none.
    const std::string& lastFile() const { return lastFile_; }
    // `file` (an absolute path) is the last one from now on; it is written
    // for the next run. The write's result (Ok without a state file).
    FileWrite remember(const std::string& file);

    // A dialog opens in the last file's folder and offers its name, with
    // `extension` (".bin") in place of its own when one is given.
    FileDialogStart dialogStart(std::string_view extension = {}) const;

private:
    std::optional<std::string> stateFile_;
    std::string lastFile_;
};

}  // namespace pelmora
