// SPDX-License-Identifier: MIT
// Connection strings read by libpq's own parser: the password is hidden from
// every text made of them, and what is shown or stored connects to the same
// hosts, ports, database and user as what was given.
#include <gtest/gtest.h>

#include "production/conninfo.h"

using namespace pelmora::production;

namespace {

struct Case {
    const char* conninfo;
    const char* password;  // as libpq reads it; empty: none
    const char* written;   // as it stands in the text
};

// URIs and keyword=value pairs, with the characters that end a part of a
// URI inside a password, percent-encoding, quoting and several hosts.
const Case kCases[] = {
    {"postgresql://line:s3cret@db.example/production", "s3cret", "s3cret"},
    {"postgres://line:p%40ss@db:5433/prod?sslmode=require", "p@ss", "p%40ss"},
    {"postgresql://line@db/prod?password=s3cret&sslmode=require", "s3cret", "s3cret"},
    {"postgresql://line:pa?ss#wo@db/prod", "pa?ss#wo", "pa?ss#wo"},
    {"postgresql://line:pa%2Fss%3Fx%23y@db/prod", "pa/ss?x#y", "pa%2Fss%3Fx%23y"},
    {"postgresql://db/prod?password=a%23b%26c%2Fd&application_name=line", "a#b&c/d", "a%23b%26c%2Fd"},
    {"postgresql://db/prod?%70assword=hidden1", "hidden1", "hidden1"},
    {"postgresql://line:pw9x@h1:5432,h2:5433/prod?target_session_attrs=read-write", "pw9x", "pw9x"},
    {"postgresql://line:pw9x@h1,h2/prod?port=6432", "pw9x", "pw9x"},
    {"postgresql://line:pw9x@[::1]:5432,[fe80::2]:5433/prod", "pw9x", "pw9x"},
    {"postgresql:///prod?host=/run/postgresql&password=sock3t", "sock3t", "sock3t"},
    {"postgresql://%2Frun%2Fpostgresql/prod?user=line&password=sock3t", "sock3t", "sock3t"},
    {"postgresql://li%20ne:s%20p%20c@db/my%20db", "s p c", "s%20p%20c"},
    {"postgresql://line@db/prod", "", ""},
    {"host=db user=line password='s#3 cr\\'et' dbname=prod", "s#3 cr'et", "s#3 cr\\'et"},
    {"password=a#b host=h1,h2 port=5432,5433 dbname=prod sslmode=verify-full", "a#b", "a#b"},
    {"host=/run/postgresql dbname='my prod' user=line", "", ""},
};

Expected<const Libpq*> AbsentLibpq() { return Error{"libpq.so.5: not found"}; }

ConninfoValues Parsed(const std::string& conninfo)
{
    const Expected<ConninfoValues> values = ParseConninfo(conninfo);
    EXPECT_TRUE(values.ok()) << conninfo << ": " << values.error();
    return values ? *values : ConninfoValues{};
}

// Every value but the password, as "keyword=value" lines.
std::string WithoutPassword(const ConninfoValues& values)
{
    std::string out;
    for (const ConninfoValue& v : values)
        if (v.keyword != "password")
            out += v.keyword + "=" + v.value + "\n";
    return out;
}

TEST(Conninfo, TheCasesAreWhatLibpqReads)
{
    // The table itself is checked against libpq, so that a case cannot be
    // wrong about where the password is.
    for (const Case& c : kCases) {
        const ConninfoValues values = Parsed(c.conninfo);
        EXPECT_EQ(ConninfoGet(values, "password").value_or(""), c.password) << c.conninfo;
        EXPECT_NE(std::string(c.conninfo).find(c.written), std::string::npos) << c.conninfo;
    }
}

TEST(Conninfo, RedactedTextHidesThePasswordAndReachesTheSameServer)
{
    for (const Case& c : kCases) {
        const std::string shown = RedactUri(c.conninfo);
        if (*c.password != '\0') {
            EXPECT_EQ(shown.find(c.password), std::string::npos) << shown;
            EXPECT_EQ(shown.find(c.written), std::string::npos) << shown;
        }
        const ConninfoValues given = Parsed(c.conninfo), read = Parsed(shown);
        EXPECT_EQ(WithoutPassword(read), WithoutPassword(given)) << c.conninfo << " shown as " << shown;
        EXPECT_EQ(ConninfoGet(read, "password"),
                  *c.password ? std::optional<std::string>("***") : std::nullopt) << shown;
        EXPECT_EQ(IsPostgresUri(shown), IsPostgresUri(c.conninfo)) << shown;
    }
}

TEST(Conninfo, PasswordSplitsOffAndJoinsBackWhole)
{
    for (const Case& c : kCases) {
        const auto split = SplitConninfoPassword(c.conninfo);
        ASSERT_TRUE(split) << c.conninfo;
        EXPECT_EQ(split->second, c.password) << c.conninfo;
        const ConninfoValues kept = Parsed(split->first);
        EXPECT_FALSE(ConninfoGet(kept, "password")) << split->first;
        EXPECT_EQ(WithoutPassword(kept), WithoutPassword(Parsed(c.conninfo))) << split->first;

        const auto joined = JoinConninfoPassword(split->first, split->second);
        ASSERT_TRUE(joined) << split->first;
        const ConninfoValues back = Parsed(*joined);
        EXPECT_EQ(WithoutPassword(back), WithoutPassword(Parsed(c.conninfo))) << *joined;
        EXPECT_EQ(ConninfoGet(back, "password").value_or(""), c.password) << *joined;
    }
}

TEST(Conninfo, WithoutLibpqNothingBeforeTheHostIsShown)
{
    for (const Case& c : kCases) {
        const std::string shown = RedactUri(c.conninfo, AbsentLibpq);
        if (*c.written != '\0') {
            EXPECT_EQ(shown.find(c.written), std::string::npos) << c.conninfo << " shown as " << shown;
        }
        EXPECT_FALSE(SplitConninfoPassword(c.conninfo, AbsentLibpq)) << c.conninfo;
    }
    struct Shown {
        const char* uri;
        const char* shown;
    };
    const Shown plain[] = {
        {"postgresql://line:s3cret@db.example:5432,db2:5433/production",
         "postgresql://***@db.example:5432,db2:5433/production"},
        {"postgresql://db/prod", "postgresql://db/prod"},
        {"postgresql://line:s3cret@db/prod?password=x", "postgresql://***@db/***"},
        {"postgresql://line:pa/ss@db/prod", "postgresql://***@db/prod"},
        {"postgresql://db/prod?password=a@evil.example", "postgresql://***"},
        {"postgresql://line:secret/db", "postgresql://***"},
        {"host=db password=x", "***"},
    };
    for (const Shown& s : plain)
        EXPECT_EQ(RedactUri(s.uri, AbsentLibpq), s.shown) << s.uri;
}

TEST(Conninfo, LibpqRefusalsNeverQuoteTheText)
{
    // libpq names the part it cannot read, which may be the whole URI.
    const char* const refused[] = {
        "postgresql://line:s3cret@[::1/prod",
        "postgresql://line:s3cret@db/prod?bogus=s3cret",
        "postgresql://line:s3cret@db/prod?password=%zz",
        "host=db password=s3cret bogus",
    };
    for (const char* text : refused) {
        const Expected<ConninfoValues> values = ParseConninfo(text);
        ASSERT_FALSE(values.ok()) << text;
        EXPECT_FALSE(values.error().empty());
        EXPECT_EQ(values.error().find("cret"), std::string::npos) << values.error();
        EXPECT_EQ(RedactUri(text).find("cret"), std::string::npos) << RedactUri(text);
    }
}

TEST(Conninfo, MessagesLoseThePasswordInEveryForm)
{
    const std::string uri = "postgresql://line:p%40ss@db/prod?sslmode=require";
    const std::string message = RedactSecrets(
        "failed for " + uri + "; server said: password p@ss and p%40ss and p%40Ss rejected", uri);
    EXPECT_EQ(message.find("p@ss"), std::string::npos) << message;
    EXPECT_EQ(message.find("p%40ss"), std::string::npos) << message;
    EXPECT_EQ(message.find("p%40ss"), std::string::npos) << message;
    EXPECT_NE(message.find(RedactUri(uri)), std::string::npos) << message;
    EXPECT_NE(message.find("server said"), std::string::npos) << message;

    // Without libpq the URI still goes; its host stays readable.
    const std::string blind = RedactSecrets("failed for " + uri, uri, AbsentLibpq);
    EXPECT_EQ(blind, "failed for postgresql://***@db/***");
}

TEST(Conninfo, ARecordOnAnotherHostWithoutVerifiedTlsIsWarnedOf)
{
    struct Case {
        const char* conninfo;
        const char* pgsslmode;  // the environment's; nullptr: unset
        const char* named;      // the hosts the warning names; empty: no warning
    };
    const Case cases[] = {
        {"postgresql://line@db.example/prod", nullptr, "db.example"},
        {"postgresql://line@db.example/prod?sslmode=prefer", nullptr, "db.example"},
        {"postgresql://line@db.example/prod?sslmode=verify-ca", nullptr, "db.example"},
        {"postgresql://line@db.example/prod?sslmode=verify-full", nullptr, ""},
        {"postgresql://line@db.example/prod?sslmode=require", nullptr, ""},
        {"postgresql://line@db.example/prod", "verify-full", ""},
        {"postgresql://line@db.example/prod?sslmode=disable", "verify-full", "db.example"},
        {"postgresql://localhost,127.0.0.1,[::1]/prod", nullptr, ""},
        {"postgresql:///prod?host=/run/postgresql", nullptr, ""},
        {"postgresql://localhost,db2.example:5433/prod", nullptr, "db2.example"},
        {"postgresql://localhost/prod?hostaddr=192.0.2.7", nullptr, "192.0.2.7"},
        {"host=db.example dbname=prod sslmode=allow", nullptr, "db.example"},
    };
    const char* saved = std::getenv("PGSSLMODE");
    const std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.pgsslmode)
            setenv("PGSSLMODE", c.pgsslmode, 1);
        else
            unsetenv("PGSSLMODE");
        const std::string warning = TlsWarning(c.conninfo);
        if (*c.named == '\0') {
            EXPECT_EQ(warning, "") << c.conninfo;
        } else {
            EXPECT_NE(warning.find(std::string("on ") + c.named + " is reached without sslmode=verify-full"),
                      std::string::npos) << c.conninfo << ": " << warning;
        }
    }
    if (saved)
        setenv("PGSSLMODE", keep.c_str(), 1);
    else
        unsetenv("PGSSLMODE");
}

}  // namespace
