// SPDX-License-Identifier: MIT
// The record as a line supervisor reads it: burns per hour, OK and failed
// stacked, and the yield of the shift so far, hour by hour.
#pragma once

#include <QString>

#include <vector>

#include "production/production_record.h"

class QWidget;

class QChart;
class QChartView;

namespace pelmora::station {

struct HourBucket {
    production::TimePoint hour;  // the hour's start, UTC
    int ok = 0;
    int failed = 0;
    double shiftYield = 0;  // percent OK of all finished burns up to this hour's end
};

// One bucket per hour from the first burn's hour to the last's, empty hours
// included; burns still reserved count in neither.
std::vector<HourBucket> BurnsPerHour(const std::vector<production::BurnRecord>& burns);

// A new chart of the buckets.
QChart* MakeBurnChart(const std::vector<HourBucket>& buckets);

// The chart as a picture, through a temporary file renamed over `path`;
// false when it cannot be written (the old file then stays as it was).
bool ExportPng(QChartView& view, const QString& path);
bool ExportSvg(QChartView& view, const QString& path);

}  // namespace pelmora::station
