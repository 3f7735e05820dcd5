#include "pages/tab_page.h"

#include "widgets/controls.h"

namespace pelmora {

TabPage::TabPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    context_.Model().AddObserver(this);
}

TabPage::~TabPage() { context_.Model().RemoveObserver(this); }

void TabPage::DiscardEnterAndEscape() { new EnterEscapeFilter(this); }

}  // namespace pelmora
