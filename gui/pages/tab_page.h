// What every tab page shares: the application it works for (through
// PageContext), the model's change events, and Enter and Escape discarded
// before its controls see them.
#pragma once

#include <QWidget>

#include "image/image_model.h"
#include "pages/page_context.h"

namespace pelmora {

// Why the main window has the pages read the image again.
enum class Reload {
    AfterLoad,        // a new image: every page reads and shows its record
    AfterTypeChange,  // only RomSize changed: the bank pages and the dump follow
};

class TabPage : public QWidget, public ImageObserver, public OwnerWindow {
    Q_OBJECT
public:
    // The page listens to the model from here until it is destroyed.
    TabPage(PageContext& context, QWidget* parent);
    ~TabPage() override;

    // The main window calls it on every page in index order, after the
    // bank chain was scanned.
    virtual void ReloadPage(Reload why) { (void)why; }

protected:
    // Call once the controls exist.
    void DiscardEnterAndEscape();
    PageContext& Context() const { return context_; }

private:
    PageContext& context_;
};

}  // namespace pelmora
