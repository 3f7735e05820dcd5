// SPDX-License-Identifier: MIT
// The "Record" tab: the record's burns, filtered by serial, result and time
// as `pelmora-cli log` filters them, exported to CSV in its columns, and the
// chart of burns per hour. The record is read on a worker thread with a
// connection of its own, on a timer, so that burns of other stations on a
// shared record show up and the UI thread never waits for the database.
#pragma once

#include <QFutureWatcher>
#include <QWidget>

#include "production/production_record.h"
#include "station/burn_chart.h"
#include "station/burn_table_model.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace pelmora::station {

struct RecordCounts {
    int ok = 0;
    int failed = 0;
};

// What one read of the record is to bring.
struct RecordAsk {
    bool count = true;                       // the counts and the hours of the chart
    std::optional<std::int64_t> rowsAfter = 0;  // a page of the burns after this id; none: no rows
    std::size_t limit = 1000;
    int generation = 0;  // the filter's: a read for an older one is dropped
};

struct RecordRead {
    std::string error;
    RecordAsk ask;
    std::vector<production::BurnRecord> burns;  // a page of those that match the filter
    RecordCounts all;
    std::vector<production::HourCount> matching;  // per hour, of those that match
};

// Reads `where` (an existing record) with `filter` as `ask` says.
RecordRead ReadRecord(const std::string& where, const production::BurnFilter& filter, const RecordAsk& ask = {});

// `burns` as `log --csv` writes them, into `path` through a temporary file
// renamed over it: the file holds its old content or the whole new one.
bool WriteCsvFile(const QString& path, const std::vector<production::BurnRecord>& burns, QString* error);
// Every burn of the record at `where` that matches, so.
bool ExportCsvOf(const std::string& where, const production::BurnFilter& filter, const QString& path, QString* error);

class RecordTab : public QWidget {
    Q_OBJECT
public:
    explicit RecordTab(QWidget* parent = nullptr);

    void SetRecord(const QString& where);  // the URI with its password: never shown
    // The filter as entered; the error text when a field cannot be read.
    production::Expected<production::BurnFilter> Filter() const;
    void Refresh();
    // The rows of a page of the table (1000 unless told).
    void SetPageRows(std::size_t rows) { pageRows_ = std::max<std::size_t>(rows, 1); }
    bool Reading() const { return reader_.isRunning(); }

    // The burns read so far (the table's pages).
    const std::vector<production::BurnRecord>& Burns() const;
    QTableView* Table() const { return table_; }
    QChartView* Chart() const { return chart_; }
    QString Status() const;

    bool ExportCsv(const QString& path, QString* error) const;

signals:
    void countsRead(pelmora::station::RecordCounts counts);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Refilter();
    void Read(const RecordAsk& ask);
    void Show(const RecordRead& read);
    void ShowChart();
    void AskExportCsv();
    void AskExportChart();

    QString where_;
    QLineEdit* serial_;
    QComboBox* result_;
    QLineEdit* from_;
    QLineEdit* until_;
    BurnTableModel* model_;
    QTableView* table_;
    QChartView* chart_;
    QLabel* status_;
    QTimer* timer_;
    QFutureWatcher<RecordRead> reader_;
    bool again_ = false;
    std::optional<std::int64_t> moreAfter_;  // a page the table asked for while a read ran
    int generation_ = 0;
    std::size_t pageRows_ = RecordAsk{}.limit;
    production::BurnFilter applied_;  // the filter the table shows
    bool stale_ = false;  // counted while hidden: the chart is drawn when shown
    std::vector<HourBucket> hours_;  // of the chart
    std::vector<HourBucket> drawn_;  // the chart's, as drawn
};

}  // namespace pelmora::station

Q_DECLARE_METATYPE(pelmora::station::RecordCounts)
