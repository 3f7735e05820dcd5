/*
 * Puts the status text and the progress into the bar's two widgets. Between BeginTransfer and
 * EndTransfer each setter also runs the pending events before it returns, because the transfer's
 * own code holds the UI thread; outside a transfer the normal event loop does the painting.
 */
#include "app/status_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

namespace pelmora {

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent), text_(new QLabel(this)), progress_(new QProgressBar(this))
{
    setSizeGripEnabled(false);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(text_, 1);
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(160);
    progress_->setTextVisible(true);
    addPermanentWidget(progress_);
    progress_->hide();
}

void CStatusBar::SetStatusText(std::string_view text)
{
    // The view need not end in a null character, so its length goes along.
    text_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (inTransfer_)
        ProcessPendingEvents();
}

void CStatusBar::SetProgress(int percent)
{
    progress_->setValue(percent);
    if (inTransfer_)
        ProcessPendingEvents();
}

QString CStatusBar::Text() const { return text_->text(); }

void CStatusBar::BeginTransfer()
{
    inTransfer_ = true;
    // Reset before showing, so that the last transfer's final value does not appear.
    progress_->setValue(0);
    progress_->show();
}

void CStatusBar::EndTransfer()
{
    inTransfer_ = false;
    progress_->hide();
}

// The window's input is held off by the transfer guard; this only lets the
// pending paint and window-system events through.
void CStatusBar::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace pelmora
