// The main window's status line: one text part, and a progress bar that
// shows only while a device transfer runs. During a transfer every update
// repaints at once, so the window keeps painting on the one UI thread.
#pragma once

#include <QStatusBar>

#include "common/user_services.h"

class QLabel;
class QProgressBar;

namespace pelmora {

class CStatusBar : public QStatusBar, public StatusSink {
    Q_OBJECT
public:
    explicit CStatusBar(QWidget* parent = nullptr);

    void SetStatusText(std::string_view text) override;
    void SetProgress(int percent) override;
    QString Text() const;

    void BeginTransfer();
    void EndTransfer();
    bool InTransfer() const { return inTransfer_; }

private:
    void PaintNow();

    QLabel* text_;
    QProgressBar* progress_;
    bool inTransfer_ = false;
};

}  // namespace pelmora
