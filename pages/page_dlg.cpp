#include "pages/page_dlg.h"

#include "app/controls.h"

namespace pelmora {

CPageDlg::CPageDlg(CPelmoraDlg& dlg, int templateId, QWidget* parent) : QWidget(parent), dlg_(dlg)
{
    setProperty("templateId", templateId);
}

void CPageDlg::DiscardEnterAndEscape() { new EnterEscapeFilter(this); }

}  // namespace pelmora
