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
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>

namespace pelmora::station {

using production::BurnRecord;
using production::BurnResult;
using production::TimePoint;

namespace {

TimePoint HourOf(TimePoint time) { return std::chrono::floor<std::chrono::hours>(time); }

QString HourLabel(TimePoint hour)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(hour.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("HH:00");
}

}  // namespace

std::vector<HourBucket> BurnsPerHour(const std::vector<BurnRecord>& burns)
{
    std::vector<const BurnRecord*> finished;
    for (const BurnRecord& burn : burns)
        if (burn.result != BurnResult::Reserved)
            finished.push_back(&burn);
    if (finished.empty())
        return {};
    const auto [first, last] = std::minmax_element(finished.begin(), finished.end(),
                                                   [](auto* a, auto* b) { return a->time < b->time; });
    const TimePoint from = HourOf((*first)->time);
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(HourOf((*last)->time) - from).count() + 1;
    std::vector<HourBucket> buckets(static_cast<std::size_t>(hours));
    for (std::size_t i = 0; i < buckets.size(); ++i)
        buckets[i].hour = from + std::chrono::hours(i);
    for (const BurnRecord* burn : finished) {
        HourBucket& bucket = buckets[static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::hours>(HourOf(burn->time) - from).count())];
        ++(burn->result == BurnResult::Ok ? bucket.ok : bucket.failed);
    }
    int ok = 0, all = 0;
    for (HourBucket& bucket : buckets) {
        ok += bucket.ok;
        all += bucket.ok + bucket.failed;
        bucket.shiftYield = all == 0 ? 0 : 100.0 * ok / all;
    }
    return buckets;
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
    countAxis->setRange(0, highest);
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

}  // namespace pelmora::station
