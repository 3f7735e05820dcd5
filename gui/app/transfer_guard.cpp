// SPDX-License-Identifier: MIT
#include "app/transfer_guard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "app/status_line.h"

namespace pelmora {

namespace {

// Drops input to one window for the guard's lifetime: the constructor filters the whole
// application's events, and eventFilter swallows an event when IsUserInput lists its type and
// belongsToWindow places its receiver in that window. The destructor takes back status line,
// cursor and filter in reverse order.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

}  // namespace

TransferGuard::TransferGuard(QWidget* window, StatusLine& statusBar) : window_(window), statusLine_(statusBar)
{
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusLine_.beginTransfer();
}

TransferGuard::~TransferGuard()
{
    statusLine_.endTransfer();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

bool TransferGuard::belongsToWindow(QObject* object) const
{
    // A dialog is its own window() even when parented to window_, so its events pass.
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget->window() == window_;
    // Native input arrives at the QWindow before any widget, so that object must match too.
    if (auto* window = qobject_cast<QWindow*>(object))
        return window == window_->windowHandle();
    return false;
}

bool TransferGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (IsUserInput(event->type()) && belongsToWindow(watched)) {
        // A close event starts out accepted, so returning true alone would still let the window
        // close.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmora
