// SPDX-License-Identifier: MIT
#include "station/burn_table_model.h"

#include <algorithm>

#include "production/serial.h"
#include "station/socket_board.h"

namespace pelmora::station {

using production::BurnRecord;
using production::BurnResult;

namespace {

const char* const kHeaders[] = {"Time (UTC)", "Serial", "Result", "Step", "Reason", "Host", "Node", "USB path", "Seconds"};
constexpr int kColumns = static_cast<int>(std::size(kHeaders));

QString Cell(const BurnRecord& burn, int column)
{
    switch (column) {
    case 0: return QString::fromStdString(production::FormatUtc(burn.time));
    case 1: return burn.serial ? QString::fromStdString(production::FormatSerial(*burn.serial)) : "-";
    case 2: return QString::fromUtf8(production::ToText(burn.result)) + (burn.SerialSpoiled() ? "*" : "");
    case 3: return burn.failedStep.empty() ? "-" : QString::fromStdString(burn.failedStep);
    case 4:
        return burn.result == BurnResult::Failed ? QString::fromStdString(FailureInWords(burn.failedStep, false)) : "-";
    case 5: return QString::fromStdString(burn.host);
    case 6: return QString::fromStdString(burn.hidrawNode);
    case 7: return QString::fromStdString(burn.usbPath);
    case 8: return burn.seconds ? QString::number(*burn.seconds, 'f', 3) : "-";
    }
    return {};
}

}  // namespace

int BurnTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(burns_.size());
}

int BurnTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant BurnTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return Cell(burns_[static_cast<std::size_t>(index.row())], index.column());
}

QVariant BurnTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kHeaders[section]);
}

bool BurnTableModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !AtEnd(); }

void BurnTableModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent) && !std::exchange(asked_, true))
        emit moreWanted(LastId());
}

void BurnTableModel::Clear()
{
    beginResetModel();
    burns_.clear();
    matching_ = 0;
    asked_ = false;
    endResetModel();
}

void BurnTableModel::Merge(std::int64_t afterId, std::vector<BurnRecord> burns, bool reachedEnd)
{
    asked_ = false;
    const auto byId = [](std::int64_t id, const BurnRecord& burn) { return id < burn.id; };
    const auto first = std::upper_bound(burns_.begin(), burns_.end(), afterId, byId);
    // A full page says nothing of the rows past its last: they stay.
    const auto last = reachedEnd || burns.empty() ? burns_.end()
                                                  : std::upper_bound(first, burns_.end(), burns.back().id, byId);
    const int at = static_cast<int>(first - burns_.begin());
    const int held = static_cast<int>(last - first), read = static_cast<int>(burns.size());
    const int same = std::min(held, read);
    std::move(burns.begin(), burns.begin() + same, burns_.begin() + at);
    if (same > 0)
        emit dataChanged(index(at, 0), index(at + same - 1, kColumns - 1));
    if (read > held) {
        beginInsertRows({}, at + held, at + read - 1);
        burns_.insert(burns_.begin() + at + held, std::make_move_iterator(burns.begin() + same),
                      std::make_move_iterator(burns.end()));
        endInsertRows();
    } else if (held > read) {
        beginRemoveRows({}, at + read, at + held - 1);
        burns_.erase(burns_.begin() + at + read, burns_.begin() + at + held);
        endRemoveRows();
    }
}

void BurnTableModel::SetMatching(std::int64_t matching) { matching_ = matching; }

std::int64_t BurnTableModel::IdBeforeTail(std::size_t tail) const
{
    if (burns_.size() <= tail)
        return 0;
    return burns_[burns_.size() - tail - 1].id;
}

}  // namespace pelmora::station
