// SPDX-License-Identifier: MIT
// Where a user's state is kept, by the rule of each system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/state_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "common/wide_text.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

using namespace pelmora;

namespace {

TEST(StateFolder, TheLinuxRule)
{
    struct Case {
        const char* xdgStateHome;
        const char* home;
        const char* folder;
    };
    // Only an absolute XDG_STATE_HOME counts. A relative, empty or unset one falls back to
    // .local/state under the home folder.
    for (const Case c : {Case{"/var/state", "/home/ann", "/var/state/pelmora"},
                         Case{"relative/state", "/home/ann", "/home/ann/.local/state/pelmora"},
                         Case{"", "/home/ann", "/home/ann/.local/state/pelmora"},
                         Case{nullptr, "/home/ann", "/home/ann/.local/state/pelmora"}}) {
        SCOPED_TRACE(c.xdgStateHome ? c.xdgStateHome : "(unset)");
        EXPECT_EQ(StateFolderFor(c.xdgStateHome, c.home), c.folder);
    }
}

#ifdef _WIN32
TEST(StateFolder, IsPelmoraInTheLocalApplicationData)
{
    wchar_t local[MAX_PATH];
    // On success the length leaves out the terminating null, so it can bound the string view
    // below.
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string folder = StateFolder();
    EXPECT_EQ(folder, Narrow(std::wstring_view(local, length)) + "\\Pelmora");
    // Only the parent must exist; asking for the path need not have created the Pelmora folder.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(Widen(folder)).parent_path())) << folder;
}
#else
// Without HOME the home comes from the password database.
TEST(StateFolder, WithoutHomeTheUsersOwnHome)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(StateFolderFor(nullptr, nullptr), std::string(user->pw_dir) + "/.local/state/pelmora");
    // An empty HOME is treated like an unset one.
    EXPECT_EQ(StateFolderFor(nullptr, ""), std::string(user->pw_dir) + "/.local/state/pelmora");
}

TEST(StateFolder, ReadsTheEnvironment)
{
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied now, because setenv may invalidate the pointer getenv returned. After that, saved
    // serves only to tell unset from empty.
    const std::string kept = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/srv/line-7/state", 1);
    // EXPECT and not ASSERT, so that a failure still reaches the restore below and later tests in
    // this process see the original environment.
    EXPECT_EQ(StateFolder(), "/srv/line-7/state/pelmora");
    if (saved)
        ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}
#endif

}  // namespace
