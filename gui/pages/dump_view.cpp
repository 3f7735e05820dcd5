// SPDX-License-Identifier: MIT
#include "pages/dump_view.h"

#include <algorithm>
#include <cstring>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>

#include "image/dump_text.h"

namespace pelmora {

DumpView::DumpView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Nobody undoes a dump; an undo history would only grow with every edit.
    setUndoRedoEnabled(false);
}

void DumpView::showImage(const RomImageBytes& image, unsigned size)
{
    size = std::min<unsigned>(size, kImageBytes);
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    // A replaced row loses the marks inside it, a new text all of them.
    bool marksLost = true;
    if (size != shownSize_)
        setPlainText(QString::fromStdString(DumpText(image, size)));
    else
        marksLost = replaceChangedRows(image, size);
    shown_ = image;
    shownSize_ = size;
    verticalScrollBar()->setValue(vertical);
    horizontalScrollBar()->setValue(horizontal);
    updateHighlights(marksLost);
}

// Rebuilding the whole text costs about a millisecond on a 24C16; an edit
// usually changes one row.
bool DumpView::replaceChangedRows(const RomImageBytes& image, unsigned size)
{
    QTextCursor cursor(document());
    bool editing = false;
    bool marksLost = false;
    for (unsigned first = 0; first < size; first += kDumpBytesPerRow) {
        const unsigned count = std::min(kDumpBytesPerRow, size - first);
        if (std::memcmp(image.data() + first, shown_.data() + first, count) == 0)
            continue;
        if (!editing) {
            cursor.beginEditBlock();
            editing = true;
        }
        marksLost = marksLost || std::any_of(highlighted_.begin(), highlighted_.end(), [&](unsigned offset) {
            return offset - first < kDumpBytesPerRow;
        });
        const unsigned line = DumpCellOf(first).line;
        const QTextBlock block = document()->findBlockByNumber(static_cast<int>(line));
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromStdString(DumpLine(image, size, line)));
    }
    if (editing)
        cursor.endEditBlock();
    return marksLost;
}

void DumpView::setBaseline(const RomImageBytes& baseline)
{
    baseline_ = baseline;
    updateHighlights(false);
}

QColor DumpView::highlightColor(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    return dark ? QColor(0x7a, 0x5a, 0x00) : QColor(0xff, 0xd6, 0x66);
}

// One selection per run of changed bytes within a row, the spaces between
// them included, so that a changed field reads as one mark.
void DumpView::updateHighlights(bool force)
{
    std::vector<unsigned> changed;
    for (unsigned i = 0; i < shownSize_; ++i)
        if (shown_[i] != baseline_[i])
            changed.push_back(i);
    // A new text loses its marks, but where there were none and are none
    // there is nothing to lay out again (the start-up's case: it saves the
    // whole document's layout).
    if (changed == highlighted_ && (!force || highlighted_.empty()))
        return;
    highlighted_ = std::move(changed);

    QTextCharFormat format;
    format.setBackground(highlightColor(palette()));
    QList<QTextEdit::ExtraSelection> selections;
    for (std::size_t i = 0; i < highlighted_.size();) {
        std::size_t last = i;
        while (last + 1 < highlighted_.size() && highlighted_[last + 1] == highlighted_[last] + 1 &&
               highlighted_[last + 1] % kDumpBytesPerRow != 0)
            ++last;
        const DumpCell from = DumpCellOf(highlighted_[i]);
        const DumpCell to = DumpCellOf(highlighted_[last]);
        const int start = document()->findBlockByNumber(static_cast<int>(from.line)).position();
        QTextCursor cursor(document());
        cursor.setPosition(start + static_cast<int>(from.column));
        cursor.setPosition(start + static_cast<int>(to.column) + 2, QTextCursor::KeepAnchor);
        selections.append({cursor, format});
        i = last + 1;
    }
    setExtraSelections(selections);
}

std::optional<unsigned> DumpView::byteAt(QPoint viewportPoint) const
{
    const auto at = characterAt(viewportPoint);
    if (!at)
        return std::nullopt;
    return DumpByteAt(at->first, at->second, shownSize_);
}

std::uint8_t DumpView::bitsAt(QPoint viewportPoint) const
{
    const auto offset = byteAt(viewportPoint);
    if (!offset)
        return 0;
    switch (characterAt(viewportPoint)->second - DumpCellOf(*offset).column) {
    case 0: return 0xF0;
    case 1: return 0x0F;
    default: return 0xFF;
    }
}

std::optional<std::pair<unsigned, unsigned>> DumpView::characterAt(QPoint viewportPoint) const
{
    const QTextCursor cursor = cursorForPosition(viewportPoint);
    const QRect caret = cursorRect(cursor);
    if (viewportPoint.y() < caret.top() || viewportPoint.y() > caret.bottom())
        return std::nullopt;
    int column = cursor.positionInBlock();
    // The cursor lands on the nearer edge of a character: right of the
    // point, the character under it is the one before.
    if (caret.left() > viewportPoint.x())
        --column;
    if (column < 0)
        return std::nullopt;
    return std::pair{static_cast<unsigned>(cursor.blockNumber()), static_cast<unsigned>(column)};
}

bool DumpView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QPlainTextEdit::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const auto offset = byteAt(help->pos());
    const QString text = offset && explain_ ? explain_(*offset) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport());
    return true;
}

void DumpView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    if (const auto offset = byteAt(point))
        emit byteDoubleClicked(*offset, bitsAt(point));
}

void DumpView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateHighlights(true);
}

}  // namespace pelmora
