// SPDX-License-Identifier: MIT
#include "app/status_line.h"

#include <QLabel>
#include <QProgressBar>

#include "widgets/shown_text.h"

namespace pelmora {

// Lays out the status text and the stretching cause on the left and the progress bar on the right,
// with cause and bar hidden at first. A failure is reported by SetStatusText and then SetCause, in
// that order, since a new text wipes the cause. Progress values are taken at any time but seen
// only between beginTransfer and endTransfer.
StatusLine::StatusLine(QWidget* parent)
    : QStatusBar(parent), text_(new QLabel(this)), cause_(new QLabel(this)), progress_(new QProgressBar(this))
{
    setSizeGripEnabled(false);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(text_, 0);
    // A long path is cut at the window's edge; the tooltip holds it whole.
    cause_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cause_->setContentsMargins(12, 0, 0, 0);  // apart from the status text it explains
    cause_->setMinimumWidth(0);
    // Ignored drops the label's width hint, so a long path cannot widen the window.
    cause_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(cause_, 1);
    cause_->hide();
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(160);
    progress_->setTextVisible(true);
    addPermanentWidget(progress_);
    progress_->hide();
}

void StatusLine::SetStatusText(std::string_view text)
{
    text_->setText(ShownText(text));
    SetCause({});
}

void StatusLine::SetCause(std::string_view cause)
{
    const QString shown = cause.empty() ? QString() : ShownText(cause);
    cause_->setText(shown);
    cause_->setToolTip(shown);
    cause_->setVisible(!shown.isEmpty());
}

QString StatusLine::Cause() const { return cause_->text(); }

// A value outside 0 to 100 leaves the bar as it was.
void StatusLine::SetProgress(int percent) { progress_->setValue(percent); }

QString StatusLine::Text() const { return text_->text(); }

void StatusLine::beginTransfer()
{
    inTransfer_ = true;
    // Reset while still hidden, so the last transfer's value does not flash up.
    progress_->setValue(0);
    progress_->show();
}

void StatusLine::endTransfer()
{
    inTransfer_ = false;
    progress_->hide();
}

}  // namespace pelmora
