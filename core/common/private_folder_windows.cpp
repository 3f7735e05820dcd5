// SPDX-License-Identifier: MIT
#include <direct.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/private_folder.h"
#include "common/wide_text.h"

namespace pelmora {

namespace {

// The folders from the outermost down: "C:\a\b" gives "C:\a" and "C:\a\b".
std::vector<std::wstring> FoldersDown(const std::wstring& folder)
{
    std::vector<std::wstring> folders;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        const bool end = i == folder.size();
        if (end || folder[i] == L'\\' || folder[i] == L'/')
            if (i > 0 && folder[i - 1] != L':' && folder[i - 1] != L'\\' && folder[i - 1] != L'/')
                folders.push_back(folder.substr(0, i));
    }
    return folders;
}

}  // namespace

std::string MakePrivateFolders(const std::string& folder)
{
    for (const std::wstring& part : FoldersDown(Widen(folder)))
        if (::_wmkdir(part.c_str()) != 0 && errno != EEXIST)
            return Narrow(part) + ": " + std::strerror(errno);
    return "";
}

FolderState CheckPrivateFolder(const std::string& folder)
{
    struct _stat64 st {};
    if (::_wstat64(Widen(folder).c_str(), &st) != 0)
        return {FolderTrust::Unusable, std::strerror(errno)};
    if ((st.st_mode & _S_IFMT) != _S_IFDIR)
        return {FolderTrust::NotAFolder, ""};
    return {};
}

bool NameExists(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// NUL and the console are devices; Windows has no FIFOs among files.
bool IsStreamPath(const std::string& path)
{
    struct _stat64 st {};
    return ::_wstat64(Widen(path).c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFCHR;
}

}  // namespace pelmora
