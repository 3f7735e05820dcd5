// SPDX-License-Identifier: MIT
// Holds a window's user input off while a device transfer runs on its
// worker thread: presses, keys, wheel, context menus and the close box of that
// window are dropped (not queued for later), paint events pass. Boxes raised
// during the transfer are windows of their own and take input as usual.
#pragma once

#include <QObject>

class QWidget;

namespace pelmora {

class StatusLine;

class TransferGuard : public QObject {
public:
    TransferGuard(QWidget* window, StatusLine& statusBar);
    ~TransferGuard() override;
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* object) const;

    QWidget* window_;
    StatusLine& statusLine_;
};

}  // namespace pelmora
