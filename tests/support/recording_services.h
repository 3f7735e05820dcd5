// SPDX-License-Identifier: MIT
// A scripted stand-in for the UI's boxes and dialogs: it records every box
// and answers from queues.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/user_services.h"

namespace pelmora::test {

struct RecordedBox {
    Owner owner;
    std::string text;
    Buttons buttons;
};

class RecordingServices : public UserServices {
public:
    Answer MessageBox(Owner owner, std::string_view text, Buttons buttons) override;
    std::optional<std::string> OpenFileDialog(Owner owner, std::string_view filter) override;
    std::optional<std::string> SaveFileDialog(Owner owner, std::string_view filter,
                                              std::string_view defaultExtension) override;
    std::optional<std::string> OpenFileDialogAt(Owner owner, std::string_view filter,
                                                const FileDialogStart& start) override;
    std::optional<std::string> SaveFileDialogAt(Owner owner, std::string_view filter,
                                                std::string_view defaultExtension,
                                                const FileDialogStart& start) override;

    std::vector<std::string> Texts() const;

    std::vector<RecordedBox> boxes;
    std::deque<Answer> answers;                          // for Yes/No/Cancel boxes; Cancel when empty
    std::deque<std::optional<std::string>> fileChoices;  // nullopt = cancel; cancel when empty
    std::vector<std::string> dialogFilters;
    std::vector<FileDialogStart> dialogStarts;  // one per dialog, empty for a dialog opened without one
};

class RecordingStatus : public StatusSink {
public:
    void SetStatusText(std::string_view text) override { texts.emplace_back(text); }
    void SetProgress(int percent) override { progress.push_back(percent); }

    std::vector<std::string> texts;
    std::vector<int> progress;
};

}  // namespace pelmora::test
