// SPDX-License-Identifier: MIT
// The main window's status line: one text part, and a progress bar that
// shows only while a device transfer runs. It lives on the UI thread; a
// transfer's worker reaches it through a UiThreadStatus.
#pragma once

#include <QStatusBar>

#include "common/user_services.h"

class QLabel;
class QProgressBar;

namespace pelmora {

class StatusLine : public QStatusBar, public StatusSink {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetStatusText(std::string_view text) override;
    void SetProgress(int percent) override;
    QString Text() const;

    void beginTransfer();
    void endTransfer();
    bool inTransfer() const { return inTransfer_; }

private:
    QLabel* text_;
    QProgressBar* progress_;
    bool inTransfer_ = false;
};

}  // namespace pelmora
