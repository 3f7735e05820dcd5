// SPDX-License-Identifier: MIT
// The list of a bank page's banks ("EQ Bank List", "I2C Initial Bank List")
// with its "Add", "Modify" and "Remove": one numbered entry per bank of the
// image. The page's own changes of the list never run its selection
// handler; only a user's choice does.
#pragma once

#include <QListWidget>
#include <QObject>
#include <QPushButton>
#include <QString>

#include "common/user_services.h"

namespace pelmora {

class BankList {
public:
    // The text of entry `bank`.
    using EntryName = QString (*)(int bank);

    BankList() = default;
    BankList(QListWidget* list, QPushButton* add, QPushButton* modify, QPushButton* remove, EntryName name)
        : list_(list), add_(add), modify_(modify), remove_(remove), name_(name)
    {
    }

    // The page's handlers of the three buttons and of a user's selection.
    template <typename Page>
    void connectTo(Page* page, void (Page::*onAdd)(), void (Page::*onModify)(), void (Page::*onRemove)(),
                   void (Page::*onSelected)()) const
    {
        QObject::connect(add_, &QPushButton::clicked, page, onAdd);
        QObject::connect(modify_, &QPushButton::clicked, page, onModify);
        QObject::connect(remove_, &QPushButton::clicked, page, onRemove);
        QObject::connect(list_, &QListWidget::itemSelectionChanged, page, onSelected);
    }

    QListWidget* widget() const { return list_; }
    int count() const { return list_->count(); }

    // Rebuilt with one entry per bank, entry 0 selected.
    void fill(int banks);
    // Entries added or dropped at the end; the selection stays.
    void match(int banks);
    // Selects entry `entry`, if the list holds it.
    void select(int entry);
    // The selected entry, or -1.
    int selected() const;
    // The selected entry for Modify and Remove; -1 after telling the user
    // "No Bank is selected".
    int selectedOrSay(UserServices& services, Owner owner) const;

private:
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* modify_ = nullptr;
    QPushButton* remove_ = nullptr;
    EntryName name_ = nullptr;
};

}  // namespace pelmora
