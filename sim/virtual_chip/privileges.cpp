// SPDX-License-Identifier: MIT
#include "sim/virtual_chip/privileges.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace pelmora {

namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// The groups the user is a member of, the user's own group among them.
std::string SetGroupsOf(const SudoUser& user)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        if (initgroups(found->pw_name, user.gid) != 0)
            return Failed("initgroups");
        return "";
    }
    // A user without an entry has only the group sudo named.
    if (setgroups(1, &user.gid) != 0)
        return Failed("setgroups");
    return "";
}

// "" when the status file of one thread shows only the user's IDs and no
// capability at all, else what is left.
std::string CheckThread(const std::string& status, const SudoUser& user)
{
    std::ifstream in(status);
    if (!in)
        return "";  // the thread has ended
    const std::string uid = std::to_string(user.uid), gid = std::to_string(user.gid);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        std::vector<std::string> values;
        std::string value;
        for (std::size_t i = colon + 1; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == '\t' || line[i] == ' ') {
                if (!value.empty())
                    values.push_back(value);
                value.clear();
            } else {
                value += line[i];
            }
        }
        const std::string& want = key == "Uid" ? uid : gid;
        if (key == "Uid" || key == "Gid") {
            for (const std::string& id : values)
                if (id != want)
                    return status + " still has " + key + " " + id;
        } else if (key == "CapInh" || key == "CapPrm" || key == "CapEff" || key == "CapAmb") {
            if (!values.empty() && values[0].find_first_not_of('0') != std::string::npos)
                return status + " still has " + key + " " + values[0];
        }
    }
    return "";
}

std::string CheckEveryThread(const SudoUser& user)
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return Failed("/proc/self/task");
    std::string left;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        left = CheckThread(std::string("/proc/self/task/") + task->d_name + "/status", user);
        if (!left.empty())
            break;
    }
    closedir(tasks);
    return left;
}

}  // namespace

std::optional<SudoUser> DropTarget(uid_t effectiveUid, const char* sudoUid, const char* sudoGid)
{
    const auto user = ParseSudoUser(sudoUid, sudoGid, effectiveUid == 0);
    if (!user || user->uid == 0)
        return std::nullopt;
    return user;
}

std::string DropToUser(const SudoUser& user)
{
    if (const std::string why = SetGroupsOf(user); !why.empty())
        return why;
    // The group first: once the user ID is dropped it could not be changed.
    // glibc makes every thread of the process change with the caller.
    if (setresgid(user.gid, user.gid, user.gid) != 0)
        return Failed("setresgid");
    if (setresuid(user.uid, user.uid, user.uid) != 0)
        return Failed("setresuid");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return Failed("PR_SET_NO_NEW_PRIVS");
    if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0)
        return "root could be taken back after dropping to user " + std::to_string(user.uid);
    return CheckEveryThread(user);
}

std::string ForeignLinkRefusal(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return "";
    if (st.st_uid == geteuid() || st.st_uid == 0)
        return "";
    return path + " is a symbolic link of user " + std::to_string(st.st_uid) + ": not followed";
}

std::string GiveNodeToUser(const std::string& node, const SudoUser& user)
{
    const std::string failed = "cannot hand " + node + " to user " + std::to_string(user.uid);
    const int fd = open(node.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Failed(failed);
    struct stat st {};
    std::string why;
    if (fstat(fd, &st) != 0)
        why = Failed(failed);
    else if (!S_ISCHR(st.st_mode))
        why = failed + ": not a device node";
    else if (fchown(fd, user.uid, user.gid) != 0)
        why = Failed(failed);
    close(fd);
    return why;
}

}  // namespace pelmora
