// SPDX-License-Identifier: MIT
// The Record tab's table: the burns read so far, page by page in the order
// of their ids, and how many match in the record, so that a view asks for
// the next page (fetchMore) only when it scrolls to the end. A record of a
// million rows is never held whole.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "production/production_record.h"

namespace pelmora::station {

class BurnTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // A new filter: nothing read yet.
    void Clear();
    // The burns the record holds after id `afterId` (a page of them, oldest
    // first; `reachedEnd`: the record has none after them): they take the
    // place of the rows held in their span, so that a burn whose result
    // came since shows it.
    void Merge(std::int64_t afterId, std::vector<production::BurnRecord> burns, bool reachedEnd);
    // How many burns match in the record.
    void SetMatching(std::int64_t matching);
    // Every matching burn is held.
    bool AtEnd() const { return static_cast<std::int64_t>(burns_.size()) >= matching_; }
    // The id after which the last `tail` rows held begin (0: the start).
    std::int64_t IdBeforeTail(std::size_t tail) const;
    std::int64_t LastId() const { return burns_.empty() ? 0 : burns_.back().id; }

    const std::vector<production::BurnRecord>& Burns() const { return burns_; }

signals:
    // The view scrolled to the end: the page after this id is wanted.
    void moreWanted(qint64 afterId);

private:
    std::vector<production::BurnRecord> burns_;
    std::int64_t matching_ = 0;
    bool asked_ = false;  // a page is on its way
};

}  // namespace pelmora::station
