// SPDX-License-Identifier: MIT
// pelmora-virtual-chip under sudo: whom it drops to, the drop itself (in a
// child process, as root), links of other users and the node's hand-over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/virtual_chip/privileges.h"

using namespace pelmora;

namespace {

// Checks how root rights are given up and what root may touch for the sudo user, using real
// processes, links and device nodes. DropTarget picks the user, DropToUser makes the switch, and
// ForeignLinkRefusal and GiveNodeToUser guard the files; all but DropTarget answer with an empty
// string for success and a reason otherwise. A switch can't be undone, so it runs inside InChild.
// The two IDs differ from each other and from 0, so that swapped or unchanged IDs show up.
constexpr uid_t kUser = 12345;
constexpr gid_t kGroup = 23456;

TEST(PrivilegeDrop, TargetIsTheSudoUserWhenRunAsRoot)
{
    struct Case {
        uid_t euid;
        const char* uid;
        const char* gid;
        bool drops;
    } cases[] = {
        {0, "1000", "1001", true},
        {0, "0", "0", false},       // root ran sudo: nobody to become
        {1000, "1000", "1001", false},  // not root: nothing to drop
        {0, nullptr, nullptr, false},   // root without sudo
        {0, "1000", nullptr, false},
        {0, "1000x", "1001", false},
    };
    for (const Case& c : cases) {
        // Stricter than ParseSudoUser, which accepts 0:0 as root; here that pair gives no target.
        const auto user = DropTarget(c.euid, c.uid, c.gid);
        EXPECT_EQ(user.has_value(), c.drops) << c.euid << " " << (c.uid ? c.uid : "-");
        if (user) {
            // The table has a single row that drops, so its IDs are written out here; another such
            // row would need expected values of its own.
            EXPECT_EQ(user->uid, 1000u);
            EXPECT_EQ(user->gid, 1001u);
        }
    }
}

// Runs `body` in a child; its exit status, 0 meaning every check held.
int InChild(const std::function<int()>& body)
{
    // The child works on a copy of the memory, so a failed EXPECT in it would not reach the
    // parent's results. A body reports through its return value alone.
    const pid_t child = fork();
    // _exit skips destructors, exit handlers and stdio flushing, so the child can't repeat the
    // test program's own cleanup or output.
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 200, a value the bodies here don't return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(PrivilegeDrop, RootIsGoneForGood)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can drop to another user";
    const int status = InChild([] {
        // Each check returns its own number, so the status in the failure message tells which one
        // broke.
        if (!DropToUser(SudoUser{kUser, kGroup}).empty()) return 1;
        uid_t r, e, s;
        // The saved ID counts too: if it were still 0, seteuid(0) would bring root back.
        getresuid(&r, &e, &s);
        if (r != kUser || e != kUser || s != kUser) return 2;
        gid_t gr, ge, gs;
        getresgid(&gr, &ge, &gs);
        if (gr != kGroup || ge != kGroup || gs != kGroup) return 3;
        if (setuid(0) == 0 || seteuid(0) == 0 || setegid(0) == 0) return 4;
        if (open("/etc/shadow", O_RDONLY) >= 0) return 5;  // root's file: no capability reads it
        // Supplementary groups are separate from the three group IDs above and survive a change of
        // those, so they need a check of their own.
        gid_t groups[64];
        const int count = getgroups(64, groups);
        for (int i = 0; i < count; ++i)
            if (groups[i] == 0) return 6;  // root's groups are not kept
        return 0;
    });
    EXPECT_EQ(status, 0);
}

class PrivilegeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/pelmora-privileges-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    // remove_all deletes a symbolic link itself and doesn't follow it, so the target of "planted"
    // is left alone.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(PrivilegeFiles, OnlyAnotherUsersLinkIsRefused)
{
    std::ofstream(dir / "target").put('x');
    std::filesystem::create_symlink(dir / "target", dir / "mine");
    EXPECT_EQ(ForeignLinkRefusal((dir / "mine").string()), "");
    EXPECT_EQ(ForeignLinkRefusal((dir / "target").string()), "");
    EXPECT_EQ(ForeignLinkRefusal((dir / "not-there").string()), "");
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
    std::filesystem::create_symlink("/etc/cron.d/pelmora", dir / "planted");
    // lchown changes the owner of the link; chown would follow it to its target.
    ASSERT_EQ(lchown((dir / "planted").c_str(), kUser, kGroup), 0);
    const std::string why = ForeignLinkRefusal((dir / "planted").string());
    EXPECT_NE(why.find("symbolic link of user 12345"), std::string::npos) << why;
    // Dropped to that very user, the link is the process's own.
    EXPECT_EQ(InChild([&] { return DropToUser(SudoUser{kUser, kGroup}).empty() &&
                                           ForeignLinkRefusal((dir / "planted").string()).empty() ? 0 : 1; }),
              0);
}

TEST_F(PrivilegeFiles, TheNodeIsHandedOverOnlyAsItself)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a node and give it away";
    const auto node = dir / "hidraw9";
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    std::filesystem::create_symlink(node, dir / "link");
    std::ofstream(dir / "file").put('x');
    // The link leads to a genuine device node and is still refused. Both refusals are tried while
    // the node belongs to root, so that a change of owner through the link would show below.
    EXPECT_NE(GiveNodeToUser((dir / "link").string(), SudoUser{kUser, kGroup}), "");
    EXPECT_NE(GiveNodeToUser((dir / "file").string(), SudoUser{kUser, kGroup}).find("not a device node"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(node.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);  // not through the link
    ASSERT_EQ(lstat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(GiveNodeToUser(node.string(), SudoUser{kUser, kGroup}), "");
    ASSERT_EQ(stat(node.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
}

}  // namespace
