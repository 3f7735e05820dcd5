/*
 * Ties a page's lifetime to its registration as a model observer, so the model keeps no pointer to
 * a destroyed page.
 */
#include "pages/page_dlg.h"

#include "widgets/controls.h"

namespace pelmora {

CPageDlg::CPageDlg(PageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    context_.Model().AddObserver(this);
}

CPageDlg::~CPageDlg() { context_.Model().RemoveObserver(this); }

void CPageDlg::DiscardEnterAndEscape() { new EnterEscapeFilter(this); }

}  // namespace pelmora
