// SPDX-License-Identifier: MIT
#include "support/gang_fixture.h"

#include <algorithm>

#include "image/defaults.h"

namespace pelmora::test {

namespace {

// Builds simulated chips and attaches them to one backend under a shared vendor and product ID,
// which Targets() then selects by. The chips and their node names are kept at equal indexes, so a
// node leads back to its chip.
constexpr std::uint16_t kChipPid = 0x161B;
constexpr std::uint16_t kChipVid = 0x0C76;

}  // namespace

RomImageBytes ProductionImage()
{
    RomImageBytes image;
    for (unsigned i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    return image;
}

SimulatedStation::SimulatedStation(int count, unsigned eepromBytes)
{
    for (int i = 0; i < count; ++i) {
        // Held by pointer, a chip keeps its address while chips_ grows.
        chips_.push_back(std::make_unique<SimulatedChip>(eepromBytes));
        chips_.back()->KeepLog(false);
        nodes_.push_back(backend.Attach(*chips_.back(), kChipPid, kChipVid));
    }
}

SimulatedChip& SimulatedStation::ChipAt(const std::string& node)
{
    const auto at = std::find(nodes_.begin(), nodes_.end(), node);
    // An unknown node gives the index chips_.size(), for which at() throws.
    return *chips_.at(static_cast<std::size_t>(at - nodes_.begin()));
}

std::vector<production::ChipTarget> SimulatedStation::Targets()
{
    return production::SelectTargets(backend, kChipVid, kChipPid);
}

}  // namespace pelmora::test
