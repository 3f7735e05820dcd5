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

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace pelmora::station {

struct RecordCounts {
    int ok = 0;
    int failed = 0;
};

struct RecordRead {
    std::string error;
    std::vector<production::BurnRecord> burns;  // those that match the filter
    RecordCounts all;
};

// Reads `where` (an existing record) with `filter`, and counts all its burns.
RecordRead ReadRecord(const std::string& where, const production::BurnFilter& filter);

// `burns` as `log --csv` writes them, into `path` through a temporary file
// renamed over it: the file holds its old content or the whole new one.
bool WriteCsvFile(const QString& path, const std::vector<production::BurnRecord>& burns, QString* error);

class RecordTab : public QWidget {
    Q_OBJECT
public:
    explicit RecordTab(QWidget* parent = nullptr);

    void SetRecord(const QString& where);  // the URI with its password: never shown
    // The filter as entered; the error text when a field cannot be read.
    production::Expected<production::BurnFilter> Filter() const;
    void Refresh();
    bool Reading() const { return reader_.isRunning(); }

    const std::vector<production::BurnRecord>& Burns() const { return burns_; }
    QTableWidget* Table() const { return table_; }
    QChartView* Chart() const { return chart_; }
    QString Status() const;

    bool ExportCsv(const QString& path, QString* error) const;

signals:
    void countsRead(pelmora::station::RecordCounts counts);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Show(const RecordRead& read);
    void ShowBurns();
    void AskExportCsv();
    void AskExportChart();

    QString where_;
    QLineEdit* serial_;
    QComboBox* result_;
    QLineEdit* from_;
    QLineEdit* until_;
    QTableWidget* table_;
    QChartView* chart_;
    QLabel* status_;
    QTimer* timer_;
    QFutureWatcher<RecordRead> reader_;
    bool again_ = false;
    bool stale_ = false;  // read while hidden: drawn when shown
    std::vector<production::BurnRecord> burns_;
};

}  // namespace pelmora::station

Q_DECLARE_METATYPE(pelmora::station::RecordCounts)
