// SPDX-License-Identifier: MIT
#include "station/record_tab.h"

#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <sstream>

#include "files/file_writer.h"
#include "production/record_export.h"
#include "production/serial.h"
#include "station/burn_chart.h"

namespace pelmora::station {

using production::BurnFilter;
using production::BurnRecord;
using production::BurnResult;

namespace {

// Fills the tab's table, counts and chart from the production record without holding up the UI
// thread, and exports the burns and the chart. Refilter takes the entered filter, raises
// generation_ and calls Refresh, which has Read start ReadRecord on a worker; the watcher's
// finished signal brings the result to Show. A request that comes while a read runs waits in
// again_ or moreAfter_ until it ends. Widgets and members belong to the UI thread, and workers get
// copies of the record's location and the filter.
constexpr int kRefreshMs = 10000;
// A burn under way is among the last rows: these are read again each
// round, so that its result shows when it arrives.
constexpr std::size_t kRecheckRows = 256;
// The chart shows the last two days' hours; the counts are the whole record's.
constexpr std::size_t kChartHours = 48;

// The four-iterator std::equal compares the lengths too, so lists of different length are unequal
// and neither is read past its end.
bool SameHours(const std::vector<HourBucket>& a, const std::vector<HourBucket>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HourBucket& x, const HourBucket& y) {
        return x.hour == y.hour && x.ok == y.ok && x.failed == y.failed;
    });
}

}  // namespace

// Opens the record anew for each call, so a worker shares no connection with another. On failure
// it returns early with error set and the rest perhaps half filled: check error first. The ask
// travels back in the result, so that Show knows which page and which filter it answers.
RecordRead ReadRecord(const std::string& where, const BurnFilter& filter, const RecordAsk& ask)
{
    RecordRead read;
    read.ask = ask;
    auto record = production::OpenProductionRecord(where, production::OpenMode::ExistingOnly);
    if (!record) {
        read.error = record.error();
        return read;
    }
    if (ask.count) {
        // Without a filter the two counts are one: counted once.
        const bool everything = !filter.serial && !filter.result && !filter.from && !filter.until;
        // The empty filter counts the whole record for read.all, whatever the tab's filter is. A
        // filter therefore costs a second count.
        auto all = (*record)->CountPerHour({});
        auto matching = everything ? all : (*record)->CountPerHour(filter);
        if (!all || !matching) {
            read.error = all ? matching.error() : all.error();
            return read;
        }
        // Sums the hours by result. Burns that are neither ok nor failed, such as reserved ones,
        // enter neither total.
        for (const production::HourCount& count : *all) {
            read.all.ok += count.result == BurnResult::Ok ? static_cast<int>(count.burns) : 0;
            read.all.failed += count.result == BurnResult::Failed ? static_cast<int>(count.burns) : 0;
        }
        read.matching = std::move(*matching);
    }
    if (ask.rowsAfter) {
        // Pages go by id, not by offset: after id 5000 with a limit of 1000 come at most 1000
        // matching burns past 5000. Rows added meanwhile cannot shift a page.
        BurnFilter page = filter;
        page.afterId = *ask.rowsAfter;
        page.limit = ask.limit;
        auto burns = (*record)->Query(page);
        if (!burns) {
            read.error = burns.error();
            return read;
        }
        read.burns = std::move(*burns);
    }
    return read;
}

RecordTab::RecordTab(QWidget* parent)
    : QWidget(parent), serial_(new QLineEdit), result_(new QComboBox), from_(new QLineEdit), until_(new QLineEdit),
      model_(new BurnTableModel(this)), table_(new QTableView), chart_(new QChartView), status_(new QLabel), timer_(new QTimer(this))
{
    // Lets countsRead carry its struct through queued connections too.
    qRegisterMetaType<RecordCounts>();
    serial_->setPlaceholderText("any serial");
    // Filter passes these texts to ParseBurnResult, so they must stay words it can read. The first
    // entry is told by its index 0 and means no filter.
    result_->addItems({"any", "ok", "failed", "reserved"});
    from_->setPlaceholderText("from, UTC: 2024-05-01T10:30");
    until_->setPlaceholderText("until (excluded)");
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // The time is shown whole; measured on a sample, not on every row.
    const int timeWidth = table_->fontMetrics().horizontalAdvance("8888-88-88T88:88:88.888Z");
    table_->horizontalHeader()->resizeSection(0, timeWidth + 4 * table_->style()->pixelMetric(QStyle::PM_HeaderMargin));
    // While a read runs only the last page asked for is kept; the finished handler below starts
    // it.
    connect(model_, &BurnTableModel::moreWanted, this, [this](qint64 afterId) {
        if (reader_.isRunning()) {
            moreAfter_ = afterId;
            return;
        }
        Read({false, afterId, pageRows_, generation_});
    });
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumHeight(260);

    auto* apply = new QPushButton("Apply");
    auto* csv = new QPushButton("Export CSV…");
    auto* picture = new QPushButton("Export chart…");
    connect(apply, &QPushButton::clicked, this, &RecordTab::Refilter);
    for (QLineEdit* field : {serial_, from_, until_})
        connect(field, &QLineEdit::returnPressed, this, &RecordTab::Refilter);
    // Connected after addItems, which moves the index from -1 to 0 and would otherwise start a
    // read during construction, before where_ is set.
    connect(result_, &QComboBox::currentIndexChanged, this, &RecordTab::Refilter);
    connect(csv, &QPushButton::clicked, this, &RecordTab::AskExportCsv);
    connect(picture, &QPushButton::clicked, this, &RecordTab::AskExportChart);
    // Show comes first, since Refresh works out its starting id from the rows the model then
    // holds. A waiting refresh goes ahead of a waiting page, which stays in moreAfter_ until that
    // refresh has finished.
    connect(&reader_, &QFutureWatcher<RecordRead>::finished, this, [this] {
        Show(reader_.result());
        if (std::exchange(again_, false))
            Refresh();
        else if (const auto more = std::exchange(moreAfter_, std::nullopt))
            Read({false, *more, pageRows_, generation_});
    });
    connect(timer_, &QTimer::timeout, this, &RecordTab::Refresh);
    timer_->start(kRefreshMs);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Serial"));
    filters->addWidget(serial_);
    filters->addWidget(new QLabel("Result"));
    filters->addWidget(result_);
    filters->addWidget(from_);
    filters->addWidget(until_);
    filters->addWidget(apply);
    filters->addStretch();
    filters->addWidget(csv);
    filters->addWidget(picture);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table_);
    split->addWidget(chart_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(status_);
}

void RecordTab::SetRecord(const QString& where)
{
    where_ = where;
    Refilter();
}

// Another filter or record: the table starts again from its first page.
void RecordTab::Refilter()
{
    // A field that cannot be read leaves the table and applied_ as they were; only the status line
    // changes.
    const auto filter = Filter();
    if (!filter) {
        status_->setText(QString::fromStdString(filter.error()));
        return;
    }
    applied_ = *filter;
    // A read still running carries the old number, and Show drops its rows. moreAfter_ is cleared
    // below for the same reason: its id belongs to the old table.
    ++generation_;
    model_->Clear();
    hours_.clear();
    moreAfter_.reset();
    Refresh();
}

// Reads the widgets into a new filter and stops at the first field it cannot read. The page fields
// afterId and limit keep their defaults: ReadRecord sets them on a copy of its own.
production::Expected<BurnFilter> RecordTab::Filter() const
{
    BurnFilter filter;
    if (const QString text = serial_->text().trimmed(); !text.isEmpty()) {
        filter.serial = production::ParseSerial(text.toStdString());
        if (!filter.serial)
            return production::Error{"serial \"" + text.toStdString() + "\" is not 1 to 12 hex digits"};
    }
    if (result_->currentIndex() > 0)
        filter.result = production::ParseBurnResult(result_->currentText().toStdString());
    // The tuple holds a pointer to the filter's own bound, so one body fills both. An empty field
    // leaves its bound open.
    for (auto [field, time, name] : {std::tuple{from_, &filter.from, "from"}, {until_, &filter.until, "until"}}) {
        const QString text = field->text().trimmed();
        if (text.isEmpty())
            continue;
        *time = production::ParseUtc(text.toStdString());
        if (!*time)
            return production::Error{std::string(name) + " \"" + text.toStdString() +
                                     "\" is no time such as 2024-05-01T10:30 (UTC)"};
    }
    return filter;
}

// Counts the record again, and reads what is new to the table when it holds
// every matching burn (else the view asks for the pages as it scrolls).
void RecordTab::Refresh()
{
    if (reader_.isRunning()) {
        again_ = true;  // the filter may have changed: read once more after
        return;
    }
    // Left empty when the table has not reached its end: the read then brings the counts alone.
    std::optional<std::int64_t> after;
    if (model_->AtEnd())
        after = model_->IdBeforeTail(std::min(kRecheckRows, pageRows_ / 2));
    Read({true, after, pageRows_, generation_});
}

// To be called when no read runs: setFuture stops watching the earlier future, whose result would
// then not reach Show.
void RecordTab::Read(const RecordAsk& ask)
{
    reader_.setFuture(QtConcurrent::run(
        [where = where_.toStdString(), filter = applied_, ask] { return ReadRecord(where, filter, ask); }));
}

void RecordTab::Show(const RecordRead& read)
{
    // The table and the chart keep what they last showed, and the next tick of the timer tries
    // again.
    if (!read.error.empty()) {
        // The record's messages hide the password already.
        status_->setText("The record cannot be read: " + QString::fromStdString(production::OneLine(read.error)));
        return;
    }
    if (read.ask.generation != generation_)
        return;  // read for another filter
    // A page shorter than its limit is the last one. A full page, 1000 rows of 1000, does not
    // count as the end even if nothing follows it.
    if (read.ask.rowsAfter)
        model_->Merge(*read.ask.rowsAfter, read.burns, read.burns.size() < read.ask.limit);
    // A read for a page alone has no counts: going on would set the matching burns to 0 and empty
    // the chart.
    if (!read.ask.count)
        return;
    std::int64_t matching = 0;
    for (const production::HourCount& count : read.matching)
        matching += count.burns;
    model_->SetMatching(matching);
    // The totals sent out are the whole record's, not the filter's.
    emit countsRead(read.all);
    hours_ = BurnsPerHour(read.matching);
    // Drops the oldest hours from the front: of 50 hours the first 2 go.
    if (hours_.size() > kChartHours)
        hours_.erase(hours_.begin(), hours_.end() - kChartHours);
    status_->setText(QString("%1 burns match, %2 read; * a failed burn's serial is spoiled: never handed out again")
                         .arg(matching)
                         .arg(model_->rowCount()));
    // The chart is drawn when it can be seen, and only when its hours
    // changed: building one takes the UI thread a while.
    stale_ = !isVisible();
    if (!stale_)
        ShowChart();
}

void RecordTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(stale_, false))
        ShowChart();
}

void RecordTab::ShowChart()
{
    // The test for series makes the first drawing happen even when there are no hours yet: hours_
    // and drawn_ are then both empty and would compare equal.
    if (chart_->chart() && !chart_->chart()->series().isEmpty() && SameHours(hours_, drawn_))
        return;
    drawn_ = hours_;
    // setChart gives the previous chart back to the caller. It has to be fetched before the call
    // and deleted after it, or each redraw would leak one.
    QChart* old = chart_->chart();
    chart_->setChart(MakeBurnChart(drawn_));
    delete old;
}

const std::vector<BurnRecord>& RecordTab::Burns() const { return model_->Burns(); }

QString RecordTab::Status() const { return status_->text(); }

// Every matching burn, read for the file: not only the pages the table holds.
bool RecordTab::ExportCsv(const QString& path, QString* error) const
{
    // Uses the filter last applied, not what the fields hold now, and reads on the calling thread;
    // AskExportCsv is the way that does not block.
    return ExportCsvOf(where_.toStdString(), applied_, path, error);
}

bool ExportCsvOf(const std::string& where, const BurnFilter& filter, const QString& path, QString* error)
{
    auto record = production::OpenProductionRecord(where, production::OpenMode::ExistingOnly);
    if (!record) {
        *error = QString::fromStdString(record.error());
        return false;
    }
    auto burns = (*record)->Query(filter);
    if (!burns) {
        *error = QString::fromStdString(burns.error());
        return false;
    }
    return WriteCsvFile(path, *burns, error);
}

bool WriteCsvFile(const QString& path, const std::vector<BurnRecord>& burns, QString* error)
{
    std::ostringstream text;
    production::WriteCsv(text, burns);
    const FileWrite written = WriteFileAtomically(QFile::encodeName(path).toStdString(), text.str());
    // Not flushed to the disk yet is still the new file whole: no failure to report.
    const bool inPlace = NewContentInPlace(written.result);
    *error = inPlace ? QString() : QString::fromStdString(FileWriteText(written));
    return inPlace;
}

// Read and written on a worker: a record of a million rows takes a while.
void RecordTab::AskExportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, "Export the burns shown", "burns.csv", "CSV (*.csv)");
    if (path.isEmpty())
        return;
    status_->setText("Writing " + path + "…");
    // The worker gets copies, so the filter or the record may change while it writes. Giving this
    // as the context runs the continuation on the tab's thread, where widgets may be touched.
    QtConcurrent::run([where = where_.toStdString(), filter = applied_, path] {
        QString error;
        return ExportCsvOf(where, filter, path, &error) ? QString() : error;
    }).then(this, [this, path](const QString& error) {
        status_->setText(error.isEmpty() ? "Wrote " + path : "Cannot write " + path);
        if (!error.isEmpty())
            QMessageBox::warning(this, "pelmora-station", "Cannot write " + path + ": " + error);
    });
}

void RecordTab::AskExportChart()
{
#if PELMORA_CHART_SVG
    const QString path =
        QFileDialog::getSaveFileName(this, "Export the chart", "burns-per-hour.png", "PNG (*.png);;SVG (*.svg)");
    if (path.isEmpty())
        return;
    // The name's ending decides, not the type picked in the dialog: "week.SVG" is written as SVG,
    // and a name without an ending as PNG.
    const bool svg = path.endsWith(".svg", Qt::CaseInsensitive);
    if (!(svg ? ExportSvg(*chart_, path) : ExportPng(*chart_, path)))
#else
    const QString path = QFileDialog::getSaveFileName(this, "Export the chart", "burns-per-hour.png", "PNG (*.png)");
    if (path.isEmpty())
        return;
    if (!ExportPng(*chart_, path))
#endif
        QMessageBox::warning(this, "pelmora-station", "Cannot write " + path);
}

}  // namespace pelmora::station
