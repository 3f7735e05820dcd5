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
#include <QTableWidget>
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

constexpr int kRefreshMs = 10000;

QStringList RowOf(const BurnRecord& burn)
{
    return {QString::fromStdString(production::FormatUtc(burn.time)),
            burn.serial ? QString::fromStdString(production::FormatSerial(*burn.serial)) : "-",
            QString::fromStdString(std::string(production::ToText(burn.result))) + (burn.SerialSpoiled() ? "*" : ""),
            burn.failedStep.empty() ? "-" : QString::fromStdString(burn.failedStep),
            QString::fromStdString(burn.host),
            QString::fromStdString(burn.hidrawNode),
            QString::fromStdString(burn.usbPath),
            burn.seconds ? QString::number(*burn.seconds, 'f', 3) : "-"};
}

}  // namespace

RecordRead ReadRecord(const std::string& where, const BurnFilter& filter)
{
    RecordRead read;
    auto record = production::OpenProductionRecord(where, production::OpenMode::ExistingOnly);
    if (!record) {
        read.error = record.error();
        return read;
    }
    auto all = (*record)->Query({});
    auto matching = (*record)->Query(filter);
    if (!all || !matching) {
        read.error = all ? matching.error() : all.error();
        return read;
    }
    for (const BurnRecord& burn : *all) {
        read.all.ok += burn.result == BurnResult::Ok ? 1 : 0;
        read.all.failed += burn.result == BurnResult::Failed ? 1 : 0;
    }
    read.burns = std::move(*matching);
    return read;
}

RecordTab::RecordTab(QWidget* parent)
    : QWidget(parent), serial_(new QLineEdit), result_(new QComboBox), from_(new QLineEdit), until_(new QLineEdit),
      table_(new QTableWidget), chart_(new QChartView), status_(new QLabel), timer_(new QTimer(this))
{
    qRegisterMetaType<RecordCounts>();
    serial_->setPlaceholderText("any serial");
    result_->addItems({"any", "ok", "failed", "reserved"});
    from_->setPlaceholderText("from, UTC: 2024-05-01T10:30");
    until_->setPlaceholderText("until (excluded)");
    table_->setColumnCount(8);
    table_->setHorizontalHeaderLabels({"Time (UTC)", "Serial", "Result", "Step", "Host", "Node", "USB path", "Seconds"});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumHeight(260);

    auto* apply = new QPushButton("Apply");
    auto* csv = new QPushButton("Export CSV…");
    auto* picture = new QPushButton("Export chart…");
    connect(apply, &QPushButton::clicked, this, &RecordTab::Refresh);
    for (QLineEdit* field : {serial_, from_, until_})
        connect(field, &QLineEdit::returnPressed, this, &RecordTab::Refresh);
    connect(result_, &QComboBox::currentIndexChanged, this, &RecordTab::Refresh);
    connect(csv, &QPushButton::clicked, this, &RecordTab::AskExportCsv);
    connect(picture, &QPushButton::clicked, this, &RecordTab::AskExportChart);
    connect(&reader_, &QFutureWatcher<RecordRead>::finished, this, [this] {
        Show(reader_.result());
        if (std::exchange(again_, false))
            Refresh();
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
    Refresh();
}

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

void RecordTab::Refresh()
{
    if (reader_.isRunning()) {
        again_ = true;  // the filter may have changed: read once more after
        return;
    }
    const auto filter = Filter();
    if (!filter) {
        status_->setText(QString::fromStdString(filter.error()));
        return;
    }
    reader_.setFuture(QtConcurrent::run(ReadRecord, where_.toStdString(), *filter));
}

void RecordTab::Show(const RecordRead& read)
{
    if (!read.error.empty()) {
        // The record's messages hide the password already.
        status_->setText("The record cannot be read: " + QString::fromStdString(production::OneLine(read.error)));
        return;
    }
    burns_ = read.burns;
    emit countsRead(read.all);
    // The table and the chart are drawn when they can be seen: building a
    // chart takes the UI thread a while, and the station tab is busy.
    stale_ = !isVisible();
    if (!stale_)
        ShowBurns();
}

void RecordTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(stale_, false))
        ShowBurns();
}

void RecordTab::ShowBurns()
{
    table_->setRowCount(static_cast<int>(burns_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QStringList cells = RowOf(burns_[static_cast<std::size_t>(row)]);
        for (int column = 0; column < cells.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    QChart* old = chart_->chart();
    chart_->setChart(MakeBurnChart(BurnsPerHour(burns_)));
    delete old;
    status_->setText(QString("%1 burns shown; * a failed burn's serial is spoiled: never handed out again")
                         .arg(burns_.size()));
}

QString RecordTab::Status() const { return status_->text(); }

bool RecordTab::ExportCsv(const QString& path, QString* error) const { return WriteCsvFile(path, burns_, error); }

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

void RecordTab::AskExportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, "Export the burns shown", "burns.csv", "CSV (*.csv)");
    QString error;
    if (!path.isEmpty() && !ExportCsv(path, &error))
        QMessageBox::warning(this, "pelmora-station", "Cannot write " + path + ": " + error);
}

void RecordTab::AskExportChart()
{
    const QString path =
        QFileDialog::getSaveFileName(this, "Export the chart", "burns-per-hour.png", "PNG (*.png);;SVG (*.svg)");
    if (path.isEmpty())
        return;
    const bool svg = path.endsWith(".svg", Qt::CaseInsensitive);
    if (!(svg ? ExportSvg(*chart_, path) : ExportPng(*chart_, path)))
        QMessageBox::warning(this, "pelmora-station", "Cannot write " + path);
}

}  // namespace pelmora::station
