// SPDX-License-Identifier: MIT
#include "app/last_file_state.h"

#include <filesystem>
#include <system_error>

#include "common/bounded_input.h"
#include "common/state_folder.h"

namespace pelmora {

namespace {

// Keeps one path in memory and mirrors it to a small text file made of a header line, the path and
// a newline. The constructor reads that file once; remember() changes the path in memory before it
// tries the disk, and dialogStart() works from memory alone, so a failed write costs only the next
// run.
constexpr std::string_view kHeader = "# Pelmora: the file last loaded or saved; safe to delete\n";
// A header and one path: anything longer is no file of ours.
constexpr std::size_t kMaxStateBytes = 8192;

// A path the dialogs can use: absolute (C:/ or \\server\ on Windows), one
// line, no NUL.
bool UsablePath(std::string_view path)
{
    return !path.empty() && std::filesystem::path(path).is_absolute() && path.find('\n') == std::string_view::npos &&
           path.find('\0') == std::string_view::npos;
}

std::string ReadLastFile(const std::string& stateFile)
{
    const BoundedInput input = ReadBoundedFile(stateFile, kMaxStateBytes);
    // The header match comes before back(), which must not be called on an empty string.
    if (!input.ok || input.bytes.rfind(kHeader, 0) != 0 || input.bytes.back() != '\n')
        return {};
    const std::string_view body = std::string_view(input.bytes).substr(kHeader.size());
    // With the header alone, body is empty and size() - 1 wraps to the largest value; substr
    // clamps it, and UsablePath refuses the empty path.
    const std::string_view path = body.substr(0, body.size() - 1);
    return UsablePath(path) ? std::string(path) : std::string();
}

}  // namespace

LastFileState::LastFileState(std::optional<std::string> stateFile) : stateFile_(std::move(stateFile))
{
    if (stateFile_)
        lastFile_ = ReadLastFile(*stateFile_);
}

std::string LastFileState::defaultPath()
{
    const std::string folder = StateFolder();
    return folder.empty() ? folder : folder + "/last-file";
}

FileWrite LastFileState::remember(const std::string& file)
{
    if (!UsablePath(file))
        return {WriteResult::NotAFile, 0};  // kept for nothing: the dialogs could not use it
    lastFile_ = file;
    if (!stateFile_)
        return {};
    // The error_code overload reports failure without throwing; a folder that already exists is no
    // error.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(*stateFile_).parent_path(), error);
    if (error)
        return {WriteResult::CannotCreate, error.value()};
    return WriteFileAtomically(*stateFile_, std::string(kHeader) + file + "\n");
}

FileDialogStart LastFileState::dialogStart(std::string_view extension) const
{
    if (lastFile_.empty())
        return {};
    const std::filesystem::path last(lastFile_);
    std::filesystem::path name = last.filename();
    // Swaps only the last extension: "dump.v2.hex" with ".bin" gives "dump.v2.bin".
    if (!extension.empty())
        name.replace_extension(extension);
    return {last.parent_path().string(), name.string()};
}

}  // namespace pelmora
