// SPDX-License-Identifier: MIT
#include "pages/tab_page.h"

#include <QBoxLayout>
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

TabPage::ListButtons TabPage::addListButtons(QBoxLayout* row, QWidget* parent, int addId, int modifyId, int removeId)
{
    auto button = [&](int id, const QString& caption) {
        auto* b = numbered(new QPushButton(caption, parent), id, caption);
        // Keeps Enter in a dialog from pressing one of these buttons.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    // Made in reading order: the calls are sequenced one after the other.
    QPushButton* add = button(addId, tr("Add"));
    QPushButton* modify = button(modifyId, tr("Modify"));
    QPushButton* remove = button(removeId, tr("Remove"));
    return {add, modify, remove};
}

}  // namespace pelmora
