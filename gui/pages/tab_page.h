// SPDX-License-Identifier: MIT
// What every tab page shares: the application it works for (through
// PageContext), the model's change events, and Enter and Escape discarded
// before its controls see them.
#pragma once

#include <QWidget>

#include "image/field_table.h"
class QGroupBox;

#include "image/image_model.h"
#include "pages/bank_list.h"
#include "pages/page_context.h"
#include "widgets/controls.h"

namespace pelmora {

// Why the main window has the pages read the image again.
enum class Reload {
    AfterLoad,        // a new image: every page reads and shows its record
    AfterTypeChange,  // only RomSize changed: the bank pages and the dump follow
};

class TabPage : public QWidget, public ImageObserver, public OwnerWindow, protected ReadingOrder {
    Q_OBJECT
public:
    // The page listens to the model from here until it is destroyed.
    TabPage(PageContext& context, QWidget* parent);
    ~TabPage() override;

    // The main window calls it on every page in index order, after the
    // bank chain was scanned.
    virtual void reloadPage(Reload why) { (void)why; }
    // ImageObserver: a new image is shown as after a load.
    void ImageReplaced() override { reloadPage(Reload::AfterLoad); }

    // The control of this page that edits `field`; for a field edited in a
    // dialog, the button that opens it. nullptr when the page has none.
    virtual QWidget* editorFor(const FieldDef& field) const
    {
        (void)field;
        return nullptr;
    }
    // A bank page makes block `bank` of its section (an I2C initial bank, an
    // EQ slot) its working bank, as selecting it in the list does.
    virtual void showBlock(int bank) { (void)bank; }

protected:
    // Call once the controls exist.
    void discardEnterAndEscape();
    PageContext& pageContext() const { return context_; }

    // Fills `group` with a bank list of `minimumWidth` named after the group,
    // "Add", "Modify" and "Remove" below it, all in the reading order.
    BankList addBankList(QGroupBox* group, int minimumWidth, BankList::EntryName name, int listId, int addId,
                         int modifyId, int removeId);

private:
    PageContext& context_;
};

}  // namespace pelmora
