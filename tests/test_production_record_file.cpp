// SPDX-License-Identifier: MIT
// The record's place read from a file: bounded, one line, and a password in
// it only in a file no one else may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "production/record_file.h"

using namespace pelmora::production;

namespace {

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/pelmora-record-file-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Write(const std::string& content, mode_t mode)
    {
        const std::string path = (folder / "record").string();
        std::filesystem::remove(path);
        std::ofstream(path) << content;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    std::filesystem::path folder;
};

TEST_F(RecordFile, OneLineAndAPasswordOnlyForItsOwner)
{
    struct Case {
        std::string content;
        mode_t mode;
        const char* read;  // nullptr: refused
        const char* said;
    };
    const std::string secret = "postgresql://line:s3cret@db.example/prod?sslmode=verify-full";
    const Case cases[] = {
        {"postgresql://line@db/prod\n", 0644, "postgresql://line@db/prod", ""},
        {"  /var/lib/pelmora/line.db  \r\n", 0644, "/var/lib/pelmora/line.db", ""},
        {"# shift A\n\n" + secret + "\n", 0600, secret.c_str(), ""},
        {secret, 0400, secret.c_str(), ""},
        {secret, 0640, nullptr, "others may read it (mode 0640"},
        {secret, 0604, nullptr, "others may read it (mode 0604"},
        {"postgresql://db/prod?%70assword=hidden1\n", 0644, nullptr, "holds a password"},
        {"postgresql://line:s3cret@[::1/prod\n", 0644, nullptr, "holds a password"},  // unreadable: may be one
        {"\n# nothing\n", 0600, nullptr, "holds no record"},
        {"a.db\nb.db\n", 0600, nullptr, "more than one line"},
        {std::string(kMaxRecordFileBytes + 1, 'x'), 0600, nullptr, "larger than"},
    };
    for (const Case& c : cases) {
        const Expected<std::string> read = ReadRecordFile(Write(c.content, c.mode));
        if (c.read != nullptr) {
            ASSERT_TRUE(read.ok()) << c.content << ": " << read.error();
            EXPECT_EQ(*read, c.read);
        } else {
            ASSERT_FALSE(read.ok()) << c.content;
            EXPECT_NE(read.error().find(c.said), std::string::npos) << read.error();
            EXPECT_EQ(read.error().find("cret"), std::string::npos) << read.error();
        }
    }
}

TEST_F(RecordFile, WhatIsNoFileIsRefused)
{
    EXPECT_NE(ReadRecordFile(folder.string()).error().find("is a directory"), std::string::npos);
    EXPECT_NE(ReadRecordFile((folder / "missing").string()).error().find("No such file"), std::string::npos);
    EXPECT_NE(ReadRecordFile("/dev/null").error().find("not a regular file"), std::string::npos);
}

}  // namespace
