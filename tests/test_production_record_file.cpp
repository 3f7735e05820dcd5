// SPDX-License-Identifier: MIT
// The record's place read from a file: bounded, one line, and a password in
// it only in a file no one else may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "production/record_file.h"
#include "support/production_stores.h"

using namespace pelmora::production;

namespace {

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        folder = std::filesystem::temp_directory_path() / ("pelmora-record-file-" + std::to_string(pelmora::test::ProcessId()));
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
#else
        char name[] = "/tmp/pelmora-record-file-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
#endif
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Write(const std::string& content, unsigned mode = 0600)
    {
        const std::string path = (folder / "record").string();
        std::filesystem::remove(path);
        std::ofstream(path) << content;
#ifdef _WIN32
        (void)mode;  // Windows files have no mode bits
#else
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
#endif
        return path;
    }
    std::filesystem::path folder;
};

#ifndef _WIN32
TEST_F(RecordFile, OneLineAndAPasswordOnlyForItsOwner)
{
    struct Case {
        std::string content;
        unsigned mode;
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
#endif

// Where PostgreSQL records do not open (Windows), the file is read alike,
// its access not judged.
TEST_F(RecordFile, OneLineOfAnyRecord)
{
    struct Case {
        std::string content;
        const char* read;  // nullptr: refused
        const char* said;
    };
    const Case cases[] = {
        {"postgresql://line@db/prod\n", "postgresql://line@db/prod", ""},
        {"  C:\\Lines\\line.db  \r\n", "C:\\Lines\\line.db", ""},
        {"# shift A\n\nline.db\n", "line.db", ""},
        {"\n# nothing\n", nullptr, "holds no record"},
        {"a.db\nb.db\n", nullptr, "more than one line"},
        {std::string(kMaxRecordFileBytes + 1, 'x'), nullptr, "larger than"},
    };
    for (const Case& c : cases) {
        const Expected<std::string> read = ReadRecordFile(Write(c.content));
        if (c.read != nullptr) {
            ASSERT_TRUE(read.ok()) << c.content << ": " << read.error();
            EXPECT_EQ(*read, c.read);
        } else {
            ASSERT_FALSE(read.ok()) << c.content;
            EXPECT_NE(read.error().find(c.said), std::string::npos) << read.error();
        }
    }
}

TEST_F(RecordFile, WhatIsNoFileIsRefused)
{
    EXPECT_NE(ReadRecordFile(folder.string()).error().find("is a directory"), std::string::npos);
    EXPECT_NE(ReadRecordFile((folder / "missing").string()).error().find("No such file"), std::string::npos);
#ifndef _WIN32  // wine's C library says NUL is not there at all
    EXPECT_NE(ReadRecordFile("/dev/null").error().find("not a regular file"), std::string::npos);
#endif
}

}  // namespace
