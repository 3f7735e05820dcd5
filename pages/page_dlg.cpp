#include "pages/page_dlg.h"

#include "widgets/controls.h"

namespace pelmora {

CPageDlg::CPageDlg(PageContext& context, int templateId, QWidget* parent) : QWidget(parent), context_(context)
{
    setProperty("templateId", templateId);
    context_.Model().AddObserver(this);
}

CPageDlg::~CPageDlg() { context_.Model().RemoveObserver(this); }

void CPageDlg::DiscardEnterAndEscape() { new EnterEscapeFilter(this); }

}  // namespace pelmora
