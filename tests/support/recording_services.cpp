// SPDX-License-Identifier: MIT
#include "support/recording_services.h"

namespace pelmora::test {

Answer RecordingServices::MessageBox(Owner owner, std::string_view text, Buttons buttons)
{
    boxes.push_back({owner, std::string(text), buttons});
    // An Ok box takes nothing from the queue, so a test queues answers only for the boxes that
    // offer a choice.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    if (answers.empty())
        return Answer::Cancel;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

// Every dialog comes through here, so that a test's services that note
// something about dialogs need to override this one only.
std::optional<std::string> RecordingServices::OpenFileDialog(Owner, std::string_view filter)
{
    dialogFilters.emplace_back(filter);
    // The empty start keeps dialogStarts in step with dialogFilters, entry for entry;
    // OpenFileDialogAt then overwrites it.
    dialogStarts.emplace_back();
    if (fileChoices.empty())
        return std::nullopt;
    auto choice = fileChoices.front();
    fileChoices.pop_front();
    return choice;
}

std::optional<std::string> RecordingServices::OpenFileDialogAt(Owner owner, std::string_view filter,
                                                               const FileDialogStart& start)
{
    // This call is virtual, so an override of OpenFileDialog sees these dialogs too.
    auto choice = OpenFileDialog(owner, filter);
    // Such an override may record no start, and back() needs a vector that is not empty.
    if (!dialogStarts.empty())
        dialogStarts.back() = start;
    return choice;
}

std::optional<std::string> RecordingServices::SaveFileDialog(Owner owner, std::string_view filter, std::string_view)
{
    // Save dialogs draw on the same fileChoices queue as open dialogs, so a test queues its
    // choices in the order the dialogs appear. The default extension is dropped and never added to
    // the choice.
    return OpenFileDialog(owner, filter);
}

std::optional<std::string> RecordingServices::SaveFileDialogAt(Owner owner, std::string_view filter, std::string_view,
                                                               const FileDialogStart& start)
{
    return OpenFileDialogAt(owner, filter, start);
}

std::vector<std::string> RecordingServices::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& box : boxes)
        texts.push_back(box.text);
    return texts;
}

}  // namespace pelmora::test
