// SPDX-License-Identifier: MIT
// A station of simulated chips for tests of the gang engine: the chips, the
// backend that serves them by node, an image to burn and an observer that
// writes down what the gang told it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "production/gang_burner.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"

namespace pelmora::test {

// The default header, then a pattern, so that every byte of a write counts.
RomImageBytes ProductionImage();

// `count` chips of `eepromBytes`, erased, attached under the chip's IDs.
class SimulatedStation {
public:
    explicit SimulatedStation(int count, unsigned eepromBytes = 2048);

    SimulatedChip& Chip(int i) { return *chips_[static_cast<std::size_t>(i)]; }
    const std::string& Node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    // The chip behind a node.
    SimulatedChip& ChipAt(const std::string& node);
    std::vector<production::ChipTarget> Targets();

    SimulatedHidBackend backend;

private:
    std::vector<std::unique_ptr<SimulatedChip>> chips_;
    std::vector<std::string> nodes_;
};

class RecordingGangObserver : public production::GangObserver {
public:
    void ChipStarted(const production::ChipTarget& target, const std::optional<production::Serial>& serial) override
    {
        started[target.path] = serial;
    }
    void ChipProgress(const production::ChipTarget& target, std::string_view text, int percent) override
    {
        progress[target.path].push_back({std::string(text), percent});
        if (onProgress)
            onProgress(target, percent);
    }
    void ChipFinished(const production::ChipReport& report) override { finished.push_back(report); }
    void ResultsWaiting(std::size_t count) override { waiting.push_back(count); }

    std::map<std::string, std::optional<production::Serial>> started;
    std::map<std::string, std::vector<std::pair<std::string, int>>> progress;
    std::vector<production::ChipReport> finished;
    std::vector<std::size_t> waiting;  // each count the journal was told to hold
    std::function<void(const production::ChipTarget&, int)> onProgress;
};

}  // namespace pelmora::test
