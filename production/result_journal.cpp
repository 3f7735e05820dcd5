// SPDX-License-Identifier: MIT
#include "production/result_journal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "common/bounded_input.h"
#include "common/path_lookup.h"
#include "common/user_services.h"
#ifdef _WIN32
#include "common/wide_text.h"
#include "common/windows_error_text.h"
#endif
#include "files/file_writer.h"
#include "production/image_hash.h"

namespace pelmora::production {

namespace {

// The first field of each line. ParseJournalLine turns down a line with another value, which then
// stays in the journal and is counted as unreadable.
constexpr std::string_view kVersion = "1";
// 64 MiB. A journal that cannot be read is left as it is: Change returns before it writes.
constexpr std::size_t kMaxJournalBytes = std::size_t{64} << 20;

// An exclusive lock on the journal's lock file while it lives (flock;
// LockFileEx on Windows): the programs of one machine that share a record
// change its journal in turn.
class JournalLock {
public:
    // Waits without a time limit until the lock is free. Each object opens the lock file for
    // itself, so a second one for the same journal, made on a thread that still holds the first,
    // would wait forever: Change must not be called under a lock.
    explicit JournalLock(const std::string& path);
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;
    bool ok() const { return why_.empty(); }
    // Why the lock is not held.
    const std::string& Why() const { return why_; }

private:
#ifdef _WIN32
    HANDLE file_;
#else
    int fd_;
#endif
    std::string why_;
};

#ifdef _WIN32

JournalLock::JournalLock(const std::string& path)
    : file_(CreateFileW(Widen(path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
{
    OVERLAPPED whole{};
    // One byte at offset 0 stands for the whole file; LockFileEx can lock it even while the lock
    // file is empty. Without LOCKFILE_FAIL_IMMEDIATELY the call waits.
    if (file_ == INVALID_HANDLE_VALUE || LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole) == 0) {
        why_ = WindowsErrorText(GetLastError());
    }
}

JournalLock::~JournalLock()
{
    if (file_ == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED whole{};
    if (why_.empty())
        UnlockFileEx(file_, 0, 1, 0, &whole);
    CloseHandle(file_);
}

#else

// The lock sits on a file of its own, so it can be taken before there is a journal. O_CLOEXEC
// keeps a program started meanwhile from holding on to the descriptor, and with it the lock.
JournalLock::JournalLock(const std::string& path)
    : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
    // Stays -1 when the open failed, so that the errno read below is open's. A signal that
    // interrupts flock is no failure: the loop asks again.
    int locked = -1;
    if (fd_ >= 0)
        while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (locked != 0)
        why_ = std::strerror(errno);
}

JournalLock::~JournalLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock
}

#endif

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', begin)) {
        fields.push_back(line.substr(begin, tab - begin));
        begin = tab + 1;
    }
    fields.push_back(line.substr(begin));
    return fields;
}

// Takes the text only as a whole: "12x" fails for what is left over, a value too large for T by
// from_chars' error.
template <typename T>
bool Number(const std::string& text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

// The identity on one line, for the journal's header.
std::string Printable(std::string text)
{
    // The tab and the line breaks lie below 0x20. The cast matters where char is signed: a UTF-8
    // byte such as 0xC3 would be negative and be replaced.
    std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return text;
}

std::string Describe(const JournalEntry& entry)
{
    return "burn " + std::to_string(entry.burnId) + " (serial " + (entry.serial ? FormatSerial(*entry.serial) : "-") +
           ", " + (entry.end.ok ? "ok" : "failed") + " at " + FormatUtc(entry.end.finishedAt.value_or(TimePoint{})) + ")";
}

}  // namespace

std::string WaitingText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " result" : " results") + " waiting for the record";
}

// version, burn id, serial, result, failed step, result code, verified,
// seconds, finish time, and for a differential burn the words written;
// tab-separated (no field can hold a tab). A whole write's line keeps the
// nine fields earlier programs read.
std::string FormatJournalLine(const JournalEntry& entry)
{
    // Replay finds a line again by formatting its parsed entry, so a line must survive
    // ParseJournalLine and this function byte for byte: 2.5 seconds are written "2.500", read as
    // 2.5 and written "2.500" again.
    const BurnEnd& end = entry.end;
    return std::string(kVersion) + '\t' + std::to_string(entry.burnId) + '\t' +
           (entry.serial ? FormatSerial(*entry.serial) : "-") + '\t' + (end.ok ? "ok" : "failed") + '\t' +
           (end.ok || end.failedStep.empty() ? "-" : Printable(end.failedStep)) + '\t' +
           std::to_string(end.resultCode) + '\t' + (end.verified ? "1" : "0") + '\t' + Format("%.3f", end.seconds) +
           '\t' + FormatUtc(end.finishedAt.value_or(std::chrono::system_clock::now())) +
           (end.wordsWritten ? '\t' + std::to_string(*end.wordsWritten) : std::string());
}

std::optional<JournalEntry> ParseJournalLine(const std::string& line)
{
    const std::vector<std::string> f = SplitTabs(line);
    if ((f.size() != 9 && f.size() != 10) || f[0] != kVersion)
        return std::nullopt;
    JournalEntry entry;
    if (!Number(f[1], entry.burnId) || entry.burnId <= 0)
        return std::nullopt;
    if (f[2] != "-" && !(entry.serial = ParseSerial(f[2])))
        return std::nullopt;
    if (f[3] != "ok" && f[3] != "failed")
        return std::nullopt;
    entry.end.ok = f[3] == "ok";
    entry.end.failedStep = f[4] == "-" ? "" : f[4];
    if (!Number(f[5], entry.end.resultCode) || (f[6] != "0" && f[6] != "1"))
        return std::nullopt;
    entry.end.verified = f[6] == "1";
    char* stop = nullptr;
    entry.end.seconds = std::strtod(f[7].c_str(), &stop);
    // For an empty text strtod leaves stop at its start, which is also its end, hence the separate
    // test.
    if (f[7].empty() || stop != f[7].c_str() + f[7].size())
        return std::nullopt;
    if (!(entry.end.finishedAt = ParseUtc(f[8])))
        return std::nullopt;
    if (f.size() == 10) {
        unsigned words = 0;
        // A word is two bytes, so an image has kImageBytes / 2 words and a count above that cannot
        // be right.
        if (!Number(f[9], words) || words > kImageBytes / 2)
            return std::nullopt;
        entry.end.wordsWritten = words;
    }
    // Lets Finish accept a burn that already holds this same result, as after a replay that
    // reached the record but could not shorten the journal.
    entry.end.journalled = true;
    return entry;
}

Expected<std::unique_ptr<ResultJournal>> ResultJournal::Open(const std::string& identity, const std::string& folder)
{
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(StateFolder()) / "journal" : std::filesystem::path(folder);
    // Only the path is worked out here; folder and file come with the first Change. The name uses
    // a hash because an identity may hold slashes; 16 hex digits of it are 64 bits.
    const std::string name = "results-" + Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(identity.data()),
                                                               identity.size()))
                                              .substr(0, 16) +
                             ".journal";
    return std::unique_ptr<ResultJournal>(new ResultJournal((where / name).string(), identity));
}

Expected<std::vector<std::string>> ResultJournal::ReadLines(const std::string& path) const
{
    // No file means an empty journal; other lookup errors go on to the read below.
    if (PathLookupError(path) == ENOENT)
        return std::vector<std::string>{};
    const BoundedInput input = ReadBoundedFile(path, kMaxJournalBytes);
    if (!input.ok)
        return Error{"Cannot read the results journal " + path + ": " + input.why};
    std::vector<std::string> lines;
    std::istringstream text(input.bytes);
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// Reads, changes and rewrites under one lock. `change` edits the raw lines, so those
// ParseJournalLine cannot read are carried over; it returns false when there is nothing to write.
// The lock is path_'s even when `path` is the .refused file, so one lock guards both.
ResultJournal::Added ResultJournal::Change(const std::string& path,
                                           const std::function<bool(std::vector<std::string>&)>& change) const
{
    // The folder is made at the first result that needs it (0700: the
    // line's results are its own).
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return {false, "Cannot make the folder of the results journal " + folder.string() + ": " + error.message()};
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    const JournalLock lock(path_);
    if (!lock.ok())
        return {false, "Cannot lock the results journal " + path_ + ": " + lock.Why()};
    Expected<std::vector<std::string>> lines = ReadLines(path);
    if (!lines)
        return {false, lines.error()};
    if (!change(*lines))
        return {true, ""};
    // ReadLines dropped the old heading with the other # lines, so it is written anew each time
    // and does not pile up.
    std::string text = "# Results waiting for the production record " + Printable(identity_) + "\n";
    for (const std::string& line : *lines)
        text += line + "\n";
    const FileWrite written = WriteFileAtomically(path, text);
    if (written.ok())
        return {true, ""};
    return {NewContentInPlace(written.result), "Cannot write the results journal " + path + ": " + FileWriteText(written)};
}

ResultJournal::Added ResultJournal::Add(const JournalEntry& entry)
{
    const std::string line = FormatJournalLine(entry);
    return Change(path_, [&](std::vector<std::string>& lines) {
        lines.push_back(line);
        return true;
    });
}

Expected<std::vector<JournalEntry>> ResultJournal::Entries(std::size_t* unreadable) const
{
    if (unreadable != nullptr)
        *unreadable = 0;
    // Asked before locking, because JournalLock would create its lock file just to look at
    // nothing.
    if (!Exists())
        return std::vector<JournalEntry>{};
    Expected<std::vector<std::string>> lines = Error{};
    {
        const JournalLock lock(path_);
        lines = ReadLines(path_);
    }
    if (!lines)
        return Error{lines.error()};
    std::vector<JournalEntry> entries;
    std::size_t bad = 0;
    for (const std::string& line : *lines) {
        if (auto entry = ParseJournalLine(line))
            entries.push_back(*entry);
        else
            ++bad;
    }
    if (unreadable != nullptr)
        *unreadable = bad;
    return entries;
}

bool ResultJournal::Exists() const
{
    // Another error, such as a denied lookup, counts as present, so that waiting results are not
    // taken for none.
    return PathLookupError(path_) != ENOENT;
}

std::size_t ResultJournal::Waiting() const
{
    if (!Exists())
        return 0;
    const JournalLock lock(path_);
    const auto lines = ReadLines(path_);
    return lines ? lines->size() : 1;  // something is there that cannot be read
}

ReplayOutcome ResultJournal::Replay(ProductionRecord& record, const std::function<void(const std::string&)>& notice)
{
    ReplayOutcome outcome;
    std::size_t unreadable = 0;
    const Expected<std::vector<JournalEntry>> entries = Entries(&unreadable);
    if (!entries) {
        outcome.why = entries.error();
        return outcome;
    }
    if (entries->empty()) {
        outcome.waiting = outcome.unreadable = unreadable;
        return outcome;  // nothing to write; the journal stays as it is (or absent)
    }
    // The record is asked outside the journal's lock: another program may
    // add its results meanwhile, and may replay the same entries (the
    // record takes a result it holds already as written).
    std::vector<std::string> done, refused, told;
    for (const JournalEntry& entry : *entries) {
        const Status finished = record.Finish(entry.burnId, entry.end);
        if (finished) {
            done.push_back(FormatJournalLine(entry));
        } else if (finished.refused()) {
            refused.push_back(FormatJournalLine(entry));
            told.push_back("The journalled result of " + Describe(entry) + " was refused by the record and moved to " +
                           path_ + ".refused: " + finished.error());
        } else {
            // An error that is no refusal ends the run: this entry and those after it stay for a
            // later replay, while the ones already written still leave the journal below.
            outcome.why = finished.error();
            break;
        }
    }
    // The refused lines go to their own file before they leave the journal: a stop in between
    // leaves them in both, not in neither. The messages wait until then because they say the move
    // is done.
    if (!refused.empty()) {
        const Added kept = Change(path_ + ".refused", [&](std::vector<std::string>& lines) {
            lines.insert(lines.end(), refused.begin(), refused.end());
            return true;
        });
        if (!kept.kept) {
            refused.clear();  // they stay in the journal rather than be lost
            told.clear();
            outcome.why = kept.problem;
        }
    }
    if (notice)
        for (const std::string& text : told)
            notice(text);
    // Uses up one remembered line per match: if `done` holds a line once and the journal twice,
    // one copy stays. The captures are by reference, so copies of the predicate made by the
    // algorithm share the same lists.
    const auto taken = [&](const std::string& line) {
        for (auto* list : {&done, &refused})
            if (const auto at = std::find(list->begin(), list->end(), line); at != list->end()) {
                list->erase(at);
                return true;
            }
        return false;
    };
    outcome.unreadable = unreadable;
    // Counted now, because `taken` empties both lists.
    const std::size_t written = done.size(), dropped = refused.size();
    const Added changed = Change(path_, [&](std::vector<std::string>& lines) {
        const std::size_t before = lines.size();
        std::erase_if(lines, taken);
        // Unreadable lines and those added during the replay count too. With 5 entries, 3 written,
        // 1 refused and the fifth stopped by a lost connection, waiting is 1.
        outcome.waiting = lines.size();
        return lines.size() != before;
    });
    if (!changed.kept) {
        // The record has them (and takes them again as written); the
        // journal could not be shortened.
        outcome.why = changed.problem;
        outcome.waiting = entries->size() + unreadable;
        return outcome;
    }
    outcome.written = written;
    outcome.refused = dropped;
    return outcome;
}

}  // namespace pelmora::production
