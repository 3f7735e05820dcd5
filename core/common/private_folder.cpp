// SPDX-License-Identifier: MIT
#include "common/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pelmora {

std::string MakePrivateFolders(const std::string& folder)
{
    std::filesystem::path sofar;
    for (const auto& part : std::filesystem::path(folder)) {
        sofar /= part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return sofar.string() + ": " + std::strerror(errno);
    }
    return "";
}

FolderState CheckPrivateFolder(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {FolderTrust::Unusable, std::strerror(errno)};
    if (!S_ISDIR(st.st_mode))
        return {FolderTrust::NotAFolder, ""};
    if (st.st_uid != ::geteuid())
        return {FolderTrust::OtherOwner, std::to_string(st.st_uid)};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {FolderTrust::OthersMayWrite, ""};
    return {};
}

bool NameExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsStreamPath(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

}  // namespace pelmora
