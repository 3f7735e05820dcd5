// SPDX-License-Identifier: MIT
// The subcommands, each behind a plain function on its options, which its
// descriptor (cli/commands/) binds to the command line. They fail with CliFailure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace pelmora::cli {

// Which chip: --device VID:PID (else the settings file's IDs) or --path NODE.
struct DeviceOptions {
    std::optional<std::string> device;
    std::optional<std::string> path;
};

struct ListOptions {
    std::optional<std::string> device;
    bool all = false;
    bool json = false;
};

struct ReadOptions {
    DeviceOptions chip;
    std::string output;
    std::optional<std::string> type, format;
    bool json = false;
};

struct WriteOptions {
    DeviceOptions chip;
    std::string file;
    std::optional<std::string> type, format, backup;
    bool noBackup = false;
    bool convertFormat = false;
    bool full = false;            // every word, not only those that differ from the backup
    std::string verify = "all";   // the read-back: "all" bytes or the words "changed"
    bool json = false;
};

struct VerifyOptions {
    DeviceOptions chip;
    std::string file;
    std::optional<std::string> type, format;
    bool json = false;
};

struct DumpOptions {
    std::string file;
    std::optional<std::string> type, format;
    bool json = false;
};

// `output` starts as "-", which SaveText and SaveImage take for stdout. The output of ReadOptions
// and EncodeOptions starts empty instead, so it has to be filled in before the command runs.
struct DecodeOptions {
    std::string file;
    std::string output = "-";
    std::optional<std::string> type, format;
    bool json = false;
};

struct EncodeOptions {
    std::string config;
    std::string output;
    std::optional<std::string> type, format;
    bool json = false;
};

struct ConvertOptions {
    std::string input, output;
    std::optional<std::string> type, from, to;  // --from: the input's format, --to: the output's
    bool json = false;
};

struct SetOptions {
    std::string file;
    // One whole FIELD=VALUE word per entry, in the order typed; nothing is split or checked at
    // this point.
    std::vector<std::string> assignments;
    std::optional<std::string> output, type, format;
    bool json = false;
};

// The second side is either `b` or a chip. --device may come without IDs, which leaves
// `chip.device` unset, so only `againstDevice` tells that case from a command line without the
// option.
struct DiffOptions {
    std::string a;
    std::optional<std::string> b;
    bool againstDevice = false;  // --device given, with or without IDs
    DeviceOptions chip;
    std::optional<std::string> type, format;
    bool json = false;
};

struct BurnOptions {
    std::string file;
    std::optional<std::string> device;
    std::vector<std::string> paths;
    std::optional<std::string> type, format;
    std::optional<std::string> serialStart;
    std::optional<std::string> serialStep;
    bool watch = false;
    bool again = false;  // burn the --path chips even when they carry an OK serial
    bool differential = false;  // write only the words that differ from what each chip holds
    std::string db;  // empty: the default record
    std::optional<std::string> dbFile;  // the record's place read from this file instead
    bool json = false;
};

struct LogOptions {
    std::optional<std::string> serial, result, from, until;
    std::string db;
    std::optional<std::string> dbFile;
    bool csv = false;
    bool json = false;
};

struct FieldsOptions {
    std::optional<std::string> pattern;  // a glob (* ? [..]) or a part of the name, any case
    bool json = false;
};

struct DescribeOptions {
    std::string field;
    bool json = false;
};

int RunFields(CliEnvironment& env, const FieldsOptions& options);
int RunDescribe(CliEnvironment& env, const DescribeOptions& options);
int RunList(CliEnvironment& env, const ListOptions& options);
int RunRead(CliEnvironment& env, const ReadOptions& options);
int RunWrite(CliEnvironment& env, const WriteOptions& options);
int RunVerify(CliEnvironment& env, const VerifyOptions& options);
int RunDump(CliEnvironment& env, const DumpOptions& options);
int RunDecode(CliEnvironment& env, const DecodeOptions& options);
int RunEncode(CliEnvironment& env, const EncodeOptions& options);
int RunConvert(CliEnvironment& env, const ConvertOptions& options);
int RunSet(CliEnvironment& env, const SetOptions& options);
int RunDiff(CliEnvironment& env, const DiffOptions& options);
int RunBurn(CliEnvironment& env, const BurnOptions& options);
int RunLog(CliEnvironment& env, const LogOptions& options);

}  // namespace pelmora::cli
