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

// The buckets of counts per hour and result, as the record counts them.
std::vector<HourBucket> BurnsPerHour(const std::vector<production::HourCount>& counts);

// The count axis of a chart whose highest bar is `highest`: ticks on whole
// numbers, a step of 1, 2 or 5 times a power of ten, at most 8 steps to
// the top.
struct CountAxis {
    int top = 1;
    int step = 1;
};
CountAxis CountAxisFor(int highest);

// A new chart of the buckets.
QChart* MakeBurnChart(const std::vector<HourBucket>& buckets);

// The chart as a picture, through a temporary file renamed over `path`;
// false when it cannot be written (the old file then stays as it was).
bool ExportPng(QChartView& view, const QString& path);
#if PELMORA_CHART_SVG
bool ExportSvg(QChartView& view, const QString& path);
#endif

}  // namespace pelmora::station
