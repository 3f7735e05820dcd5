// SPDX-License-Identifier: MIT
// What the pages with a "Synchronize" box share: the box, the session that
// mirrors the page's record into the chip's registers while the box is on,
// and the status line some of its failures go to.
#pragma once

#include <QCheckBox>
#include <QCoreApplication>

#include "common/user_services.h"
#include "pages/page_status_line.h"
#include "pages/tab_page.h"
#include "widgets/controls.h"

namespace pelmora {

template <typename Sync>
class SyncPage : public TabPage {
public:
    // Closes the handle, if one is open, without touching the chip (which
    // keeps its mode bit).
    ~SyncPage() override { sync_.Close(); }

    bool syncEnabled() const { return sync_.IsOpen(); }
    // A drawing pass may write the chip: synchronising, and no transfer
    // holds the link (the window takes no input then, so a pass only
    // repeats what the chip has).
    bool drawPassSyncs() const { return syncEnabled() && !pageContext().inTransfer(); }

    // Box checked: opens the device named by the read IDs, sets the mode bit
    // and sends the whole record; unchecked: clears the bit and closes. A
    // step that fails puts the box back.
    void onSynchronizeClicked()
    {
        const SyncSession::Action action(sync_);
        if (syncBox_->isChecked()) {
            if (!sync_.Start(pageContext().readPid(), pageContext().readVid())) {
                syncBox_->setChecked(false);
                return;
            }
            sendRecord();
        } else if (!sync_.Stop()) {
            syncBox_->setChecked(true);  // the handle stays open
        }
    }

protected:
    SyncPage(PageContext& context, QWidget* parent)
        : TabPage(context, parent),
          statusLine_(context),
          sync_(context.Link(), context.services(), statusLine_, OwnerOf(this))
    {
    }

    // The "Synchronize" box, numbered and in the reading order, wired up.
    QCheckBox* newSyncBox(QWidget* parent, int id)
    {
        const QString caption = QCoreApplication::translate("SyncPage", "Synchronize");
        syncBox_ = numbered(new QCheckBox(caption, parent), id, caption);
        connect(syncBox_, &QCheckBox::clicked, this, &SyncPage::onSynchronizeClicked);
        return syncBox_;
    }
    // A move the user makes on `bar` is a new action for the session.
    void movesAreActions(TrackBar* bar)
    {
        connect(bar, &TrackBar::userMoveStarted, this, [this] { sync_.BeginAction(); });
    }
    // The box shows whether the session is open.
    void showSyncState() { syncBox_->setChecked(syncEnabled()); }

    // Sends the page's whole record to the chip's registers.
    virtual void sendRecord() = 0;

    Sync& sync() { return sync_; }

private:
    PageStatusLine statusLine_;  // made before the session that reports to it
    Sync sync_;
    QCheckBox* syncBox_ = nullptr;
};

}  // namespace pelmora
