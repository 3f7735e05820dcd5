// SPDX-License-Identifier: MIT
// The results the production record could not take when they came (the
// server gone, the file locked), kept on this machine until it takes them:
// a burn's result is never lost between the chip and the record. One
// journal per record, named after the record's identity (never holding a
// password), under $XDG_STATE_HOME/pelmora/journal/. Each change replaces
// the whole file through the core's atomic writer (written beside it,
// flushed, renamed, its folder flushed), so the journal holds either its
// old entries or the new ones; several programs share it under a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production/expected.h"
#include "production/production_record.h"

namespace pelmora::production {

struct JournalEntry {
    std::int64_t burnId = 0;
    std::optional<Serial> serial;
    BurnEnd end;  // finishedAt is always set
};

// What a replay did.
struct ReplayOutcome {
    std::size_t written = 0;  // now in the record (or found there already)
    std::size_t refused = 0;  // the record said no for good (told as notices); dropped
    std::size_t waiting = 0;     // still in the journal
    std::size_t unreadable = 0;  // of those: lines this program cannot read, never replayed
    std::string why;          // why the replay stopped early; empty when it did not
};

class ResultJournal {
public:
    // The journal of the record `identity` in `folder` (made, 0700, when
    // missing); empty `folder`: StateFolder()/journal.
    static Expected<std::unique_ptr<ResultJournal>> Open(const std::string& identity, const std::string& folder = "");

    const std::string& Path() const { return path_; }

    // kept: the entry is in the journal (and durably so when `problem` is
    // empty); not kept: the journal holds what it held before, and the
    // result is in neither it nor the record.
    struct Added {
        bool kept = false;
        std::string problem;
    };
    Added Add(const JournalEntry& entry);
    // The entries, oldest first, and lines this program cannot read (kept,
    // never replayed, counted as waiting).
    Expected<std::vector<JournalEntry>> Entries(std::size_t* unreadable = nullptr) const;
    std::size_t Waiting() const;

    // Writes the entries into `record` in order, stopping at the first one
    // it cannot take now (later ones wait behind it); an entry the record
    // refuses for good is dropped and told to `notice`. Entries added
    // meanwhile stay.
    ReplayOutcome Replay(ProductionRecord& record, const std::function<void(const std::string&)>& notice);

private:
    ResultJournal(std::string path, std::string identity) : path_(std::move(path)), identity_(std::move(identity)) {}
    // Runs `change` on the lines of `path` under the journal's lock and
    // writes them back (atomically) when it returns true.
    Added Change(const std::string& path, const std::function<bool(std::vector<std::string>&)>& change) const;
    Expected<std::vector<std::string>> ReadLines(const std::string& path) const;
    bool Exists() const;

    std::string path_;
    std::string identity_;
};

// "3 results waiting for the record", as every face says it.
std::string WaitingText(std::size_t count);

// One entry as a line of the journal, and back.
std::string FormatJournalLine(const JournalEntry& entry);
std::optional<JournalEntry> ParseJournalLine(const std::string& line);

}  // namespace pelmora::production
