// What every tab page shares: the application it works for (through
// PageContext), the model's change events, and Enter and Escape discarded
// before its controls see them.
#pragma once

#include <QWidget>

#include "image/image_model.h"
#include "pages/page_context.h"

namespace pelmora {

class CPageDlg : public QWidget, public ImageObserver {
    Q_OBJECT
public:
    // The page listens to the model from here until it is destroyed.
    CPageDlg(PageContext& context, int templateId, QWidget* parent);
    ~CPageDlg() override;

protected:
    // Call once the controls exist.
    void DiscardEnterAndEscape();
    PageContext& Context() const { return context_; }

private:
    PageContext& context_;
};

}  // namespace pelmora
