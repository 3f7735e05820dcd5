// SPDX-License-Identifier: MIT
// The hexadecimal dump of the image as read-only text. Rows are redrawn only
// where their bytes changed (the text stays exactly the dump text), bytes
// that differ from a baseline are highlighted, a hovered byte is explained
// in a tooltip and a double-clicked byte is reported.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPlainTextEdit>

#include "image/records.h"

namespace pelmora {

class DumpView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DumpView(QWidget* parent);

    // Shows the first `size` bytes of `image`; scroll position kept.
    void showImage(const RomImageBytes& image, unsigned size);
    // The bytes changes are measured against; the highlights follow.
    void setBaseline(const RomImageBytes& baseline);
    // The offsets highlighted now, ascending.
    const std::vector<unsigned>& highlighted() const { return highlighted_; }
    // The highlight's background under a palette: amber, light or dark to
    // suit its base colour, so the palette's text stays readable on it.
    static QColor highlightColor(const QPalette& palette);

    // The byte under a point of the viewport, if one is shown there.
    std::optional<unsigned> byteAt(QPoint viewportPoint) const;
    // The bits shown by the character at the point: see byteDoubleClicked.
    std::uint8_t bitsAt(QPoint viewportPoint) const;
    // The tooltip text of a byte; empty for none.
    void setExplainer(std::function<QString(unsigned offset)> explain) { explain_ = std::move(explain); }

signals:
    // `bits`: the bits of the digit clicked (0xf0 the first, 0x0f the
    // second), 0xff for the space after them.
    void byteDoubleClicked(unsigned offset, std::uint8_t bits);

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The line and column of the character under a viewport point.
    std::optional<std::pair<unsigned, unsigned>> characterAt(QPoint viewportPoint) const;
    // True when a replaced row held highlighted bytes.
    bool replaceChangedRows(const RomImageBytes& image, unsigned size);
    // `force`: the marks must be set again even if the same bytes differ.
    void updateHighlights(bool force);

    RomImageBytes shown_{};
    unsigned shownSize_ = 0;  // 0: nothing shown yet
    RomImageBytes baseline_{};
    std::vector<unsigned> highlighted_;
    std::function<QString(unsigned)> explain_;
};

}  // namespace pelmora
