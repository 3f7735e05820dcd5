// SPDX-License-Identifier: MIT
#include "pages/bank_list.h"

#include <QSignalBlocker>

namespace pelmora {

// Keeps one row per bank, the row number serving as the bank number. fill rebuilds the rows
// through match and selects the first; match alone trims or extends the end. selectedOrSay builds
// on selected and tells the user when it gives -1.
void BankList::fill(int banks)
{
    const QSignalBlocker quiet(list_);
    list_->clear();
    match(banks);
    if (list_->count() > 0)
        list_->setCurrentRow(0);
}

void BankList::match(int banks)
{
    // Inside fill this blocker restores the blocked state on return, so fill stays quiet.
    const QSignalBlocker quiet(list_);
    while (list_->count() > banks)
        delete list_->takeItem(list_->count() - 1);
    while (list_->count() < banks)
        list_->addItem(name_(list_->count()));
}

void BankList::select(int entry)
{
    if (entry >= 0 && entry < list_->count())
        list_->setCurrentRow(entry);
}

int BankList::selected() const
{
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    return chosen.isEmpty() ? -1 : list_->row(chosen.front());
}

int BankList::selectedOrSay(UserServices& services, Owner owner) const
{
    const int entry = selected();
    if (entry < 0)
        services.MessageBox(owner, QT_TRANSLATE_NOOP("ShownText", "No Bank is selected"));
    return entry;
}

}  // namespace pelmora
