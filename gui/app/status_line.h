// SPDX-License-Identifier: MIT
// The main window's status line: the status text, beside it the cause of a
// failure (a path and why, also in its tooltip), and a progress bar that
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

    // A new status text clears the cause: it belongs to the text before.
    void SetStatusText(std::string_view text) override;
    // Shown until the next status text; empty hides the part.
    void SetCause(std::string_view cause);
    QString Cause() const;
    void SetProgress(int percent) override;
    QString Text() const;

    void beginTransfer();
    void endTransfer();
    bool inTransfer() const { return inTransfer_; }

private:
    QLabel* text_;
    QLabel* cause_;
    QProgressBar* progress_;
    bool inTransfer_ = false;
};

}  // namespace pelmora
