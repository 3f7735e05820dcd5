// SPDX-License-Identifier: MIT
#include "station/socket_tile.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::station {

namespace {

// Background and text colours that read well for a colour-blind operator
// too; the state's word is always there beside them. A palette, not a style
// sheet: sixteen tiles restyled at once would hold the UI thread.
std::pair<QColor, QColor> ColoursOf(SocketState state, const QPalette& base)
{
    // Waiting leaves the switch and takes the base palette's own colours; the other states have
    // fixed pairs, background first and text second.
    switch (state) {
    case SocketState::Ok: return {QColor("#1b7f3b"), Qt::white};
    case SocketState::Failed: return {QColor("#b3121f"), Qt::white};
    case SocketState::Writing:
    case SocketState::Verifying: return {QColor("#fff4c2"), Qt::black};
    case SocketState::Waiting: break;
    }
    return {base.color(QPalette::Base), base.color(QPalette::Text)};
}

}  // namespace

SocketTile::SocketTile(QWidget* parent)
    : QFrame(parent), title_(new QLabel), node_(new QLabel), state_(new QLabel), progress_(new QProgressBar),
      rename_(new QToolButton), again_(new QToolButton)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setMinimumSize(220, 130);
    QFont big = state_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    state_->setFont(big);
    state_->setWordWrap(true);
    state_->setObjectName("socketState");
    // Long texts wrap or are cut inside the tile, never widen the grid: every
    // tile keeps the column's width. The tool tip holds the whole text.
    state_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    node_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setObjectName("socketTitle");
    rename_->setText("Name…");
    rename_->setToolTip("Give this socket a short name, remembered for its USB port");
    connect(rename_, &QToolButton::clicked, this, &SocketTile::renameAsked);
    again_->setText("Burn again");
    again_->setToolTip("Burn this chip again with a new serial; the record notes the serial it replaces");
    again_->hide();
    connect(again_, &QToolButton::clicked, this, &SocketTile::burnAgainAsked);
    progress_->setRange(0, 100);
    progress_->setTextVisible(true);

    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(rename_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(node_);
    layout->addWidget(state_, 1);
    layout->addWidget(progress_);
    layout->addWidget(again_, 0, Qt::AlignRight);
}

void SocketTile::Show(const SocketView& socket)
{
    title_->setText(QString::fromStdString(socket.Title()));
    title_->setToolTip(title_->text());
    node_->setText(QString::fromStdString(socket.node));
    state_->setText(QString::fromStdString(socket.StateText()));
    // The link's own words and codes, for the one who looks closer.
    state_->setToolTip(socket.reason.empty() ? state_->text()
                                             : state_->text() + "\n" + QString::fromStdString(socket.reason));
    const bool moving = socket.state == SocketState::Writing || socket.state == SocketState::Verifying;
    progress_->setVisible(moving);
    again_->setVisible(socket.alreadyBurned && !socket.removed);
    progress_->setValue(socket.percent);
    progress_->setFormat(socket.state == SocketState::Verifying ? "verifying %p%" : "writing %p%");
    if (styled_ != socket.state) {
        const auto [background, text] = ColoursOf(socket.state, QApplication::palette());
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, text);
        setPalette(palette);
        styled_ = socket.state;
    }
    setAccessibleName(title_->text() + ": " + state_->text());
}

QString SocketTile::StateText() const { return state_->text(); }
QString SocketTile::TitleText() const { return title_->text(); }
int SocketTile::Percent() const { return progress_->value(); }
// isVisible() would also be false while the window itself is not shown; isHidden() reports only
// whether the bar was hidden, which is what Show decides.
bool SocketTile::ProgressShown() const { return !progress_->isHidden(); }

}  // namespace pelmora::station
