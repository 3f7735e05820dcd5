// SPDX-License-Identifier: MIT
// One socket of the station: its name, what it is doing in words, a progress
// bar while it writes and verifies, and green for OK, red for FAILED (the
// words say it too). The pencil names the socket; the name is remembered.
// A chip found already burned offers "Burn again".
#pragma once

#include <QFrame>

#include "station/socket_board.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace pelmora::station {

class SocketTile : public QFrame {
    Q_OBJECT
public:
    explicit SocketTile(QWidget* parent = nullptr);
    void Show(const SocketView& socket);

    QString StateText() const;
    QString TitleText() const;
    int Percent() const;
    bool ProgressShown() const;

    // The "Burn again" button, shown while the socket's chip is one found
    // already burned.
    QToolButton* BurnAgainButton() const { return again_; }

signals:
    void renameAsked();
    void burnAgainAsked();

private:
    QLabel* title_;
    QLabel* node_;
    QLabel* state_;
    QProgressBar* progress_;
    QToolButton* rename_;
    QToolButton* again_;
    std::optional<SocketState> styled_;  // restyling is slow: only when the state changes
};

}  // namespace pelmora::station
