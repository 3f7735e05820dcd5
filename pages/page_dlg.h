// What every tab page shares: the main window it works for, and Enter and
// Escape discarded before its controls see them.
#pragma once

#include <QWidget>

namespace pelmora {

class CPelmoraDlg;

class CPageDlg : public QWidget {
    Q_OBJECT
public:
    CPageDlg(CPelmoraDlg& dlg, int templateId, QWidget* parent);

protected:
    // Call once the controls exist.
    void DiscardEnterAndEscape();
    CPelmoraDlg& Dlg() const { return dlg_; }

private:
    CPelmoraDlg& dlg_;
};

}  // namespace pelmora
