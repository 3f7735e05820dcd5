// SPDX-License-Identifier: MIT
#include "station/burn_chart.h"

#include "files/file_writer.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFile>
#include <QLineSeries>
#include <QPainter>
#include <QBuffer>
#include <QStackedBarSeries>
#if PELMORA_CHART_SVG
#include <QSvgGenerator>
#endif
#include <QValueAxis>

#include <algorithm>

namespace pelmora::station {

using production::BurnRecord;
using production::BurnResult;
using production::TimePoint;

namespace {

// Groups burn records by hour, works out a running yield, draws both as a Qt chart and writes a
// chart view out as PNG or SVG. BurnsPerHour does the arithmetic without any Qt; MakeBurnChart
// uses its buckets by position, so bucket i is both bar i and x = i of the yield line. The exports
// take a view that already holds its chart, render it into memory and pass the bytes to
// WriteWholeFile. Nothing is kept between calls.
TimePoint HourOf(TimePoint time) { return std::chrono::floor<std::chrono::hours>(time); }

QString HourLabel(TimePoint hour)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(hour.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("HH:00");
}

}  // namespace

std::vector<HourBucket> BurnsPerHour(const std::vector<BurnRecord>& burns)
{
    std::vector<production::HourCount> counts;
    for (const BurnRecord& burn : burns)
        counts.push_back({HourOf(burn.time), burn.result, 1});
    return BurnsPerHour(counts);
}

std::vector<HourBucket> BurnsPerHour(const std::vector<production::HourCount>& counts)
{
    std::vector<const production::HourCount*> finished;
    for (const production::HourCount& count : counts)
        if (count.result != BurnResult::Reserved && count.burns > 0)
            finished.push_back(&count);
    if (finished.empty())
        return {};
    const auto [first, last] = std::minmax_element(finished.begin(), finished.end(),
                                                   [](auto* a, auto* b) { return a->hour < b->hour; });
    const TimePoint from = HourOf((*first)->hour);
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(HourOf((*last)->hour) - from).count() + 1;
    std::vector<HourBucket> buckets(static_cast<std::size_t>(hours));
    for (std::size_t i = 0; i < buckets.size(); ++i)
        buckets[i].hour = from + std::chrono::hours(i);
    for (const production::HourCount* count : finished) {
        HourBucket& bucket = buckets[static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::hours>(HourOf(count->hour) - from).count())];
        (count->result == BurnResult::Ok ? bucket.ok : bucket.failed) += static_cast<int>(count->burns);
    }
    long long ok = 0, all = 0;
    for (HourBucket& bucket : buckets) {
        ok += bucket.ok;
        all += bucket.ok + bucket.failed;
        bucket.shiftYield = all == 0 ? 0 : 100.0 * static_cast<double>(ok) / static_cast<double>(all);
    }
    return buckets;
}

CountAxis CountAxisFor(int highest)
{
    constexpr int kMostSteps = 8;
    highest = std::max(highest, 1);
    for (long long power = 1;; power *= 10)
        for (const long long factor : {1, 2, 5}) {
            const long long step = factor * power;
            const long long steps = (highest + step - 1) / step;
            if (steps <= kMostSteps)
                return {static_cast<int>(steps * step), static_cast<int>(step)};
        }
}

QChart* MakeBurnChart(const std::vector<HourBucket>& buckets)
{
    auto* chart = new QChart;
    chart->setTitle("Burns per hour (UTC) and the shift's yield");
    auto* ok = new QBarSet("OK");
    auto* failed = new QBarSet("failed");
    ok->setColor(QColor("#1b7f3b"));
    failed->setColor(QColor("#b3121f"));
    auto* yield = new QLineSeries;
    yield->setName("yield of the shift (%)");
    QStringList hours;
    int highest = 1;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        *ok << buckets[i].ok;
        *failed << buckets[i].failed;
        yield->append(static_cast<double>(i), buckets[i].shiftYield);
        hours << HourLabel(buckets[i].hour);
        highest = std::max(highest, buckets[i].ok + buckets[i].failed);
    }
    auto* bars = new QStackedBarSeries;
    bars->append(ok);
    bars->append(failed);
    chart->addSeries(bars);
    chart->addSeries(yield);

    auto* hourAxis = new QBarCategoryAxis;
    hourAxis->append(hours);
    chart->addAxis(hourAxis, Qt::AlignBottom);
    bars->attachAxis(hourAxis);
    yield->attachAxis(hourAxis);
    auto* countAxis = new QValueAxis;
    // Counts are whole: the ticks fall on whole numbers, so that "%d" does
    // not print a fraction rounded.
    const CountAxis axis = CountAxisFor(highest);
    countAxis->setRange(0, axis.top);
    countAxis->setTickType(QValueAxis::TicksDynamic);
    countAxis->setTickAnchor(0);
    countAxis->setTickInterval(axis.step);
    countAxis->setMinorTickCount(0);
    countAxis->setLabelFormat("%d");
    countAxis->setTitleText("burns");
    chart->addAxis(countAxis, Qt::AlignLeft);
    bars->attachAxis(countAxis);
    auto* yieldAxis = new QValueAxis;
    yieldAxis->setRange(0, 100);
    yieldAxis->setTitleText("yield %");
    chart->addAxis(yieldAxis, Qt::AlignRight);
    yield->attachAxis(yieldAxis);
    return chart;
}

// Drawn into memory first: the image writers do not all check each write
// to the file, so the bytes go to the file in one checked write.
bool ExportPng(QChartView& view, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && view.grab().save(&buffer, "PNG") &&
           NewContentInPlace(WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.toStdString()).result);
}

#if PELMORA_CHART_SVG
bool ExportSvg(QChartView& view, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(view.size());
    svg.setViewBox(view.rect());
    svg.setTitle("Burns per hour");
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    view.render(&painter);
    return painter.end() && NewContentInPlace(WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.toStdString()).result);
}
#endif

}  // namespace pelmora::station
