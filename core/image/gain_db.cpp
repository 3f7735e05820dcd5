// SPDX-License-Identifier: MIT
#include "image/gain_db.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace pelmora {

double GainDb(std::uint16_t gain)
{
    if (gain == 0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(static_cast<double>(gain) / kUnityGain);
}

std::string GainDbText(std::uint16_t gain)
{
    if (gain == 0)
        return "-inf";
    if (gain == kUnityGain)
        return "0.0 dB";
    // A gain next to unity rounds to 0.0 but keeps its side: "+0.0", "-0.0".
    char text[16];
    std::snprintf(text, sizeof text, "%+.1f dB", GainDb(gain));
    return text;
}

}  // namespace pelmora
