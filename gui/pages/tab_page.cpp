// SPDX-License-Identifier: MIT
#include "pages/tab_page.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

#include "widgets/controls.h"

namespace pelmora {

// Ties a page to the model's change events for as long as it lives, so the model must outlive the
// page, and gives derived pages their Enter and Escape filter and their row of list buttons.
TabPage::TabPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    context_.model().AddObserver(this);
}

TabPage::~TabPage() { context_.model().RemoveObserver(this); }

void TabPage::discardEnterAndEscape() { new EnterEscapeFilter(this); }

BankList TabPage::addBankList(QGroupBox* group, int minimumWidth, BankList::EntryName name, int listId, int addId,
                              int modifyId, int removeId)
{
    auto* column = new QVBoxLayout(group);
    auto* list = numbered(new QListWidget(group), listId, group->title());
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumWidth(minimumWidth);
    column->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    auto button = [&](int id, const QString& caption) {
        auto* b = numbered(new QPushButton(caption, group), id, caption);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    // Made in reading order: the calls are sequenced one after the other.
    QPushButton* add = button(addId, tr("Add"));
    QPushButton* modify = button(modifyId, tr("Modify"));
    QPushButton* remove = button(removeId, tr("Remove"));
    column->addLayout(row);
    return BankList(list, add, modify, remove, name);
}

}  // namespace pelmora
