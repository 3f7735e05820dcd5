// SPDX-License-Identifier: MIT
// A small shaded push button of our own: a vertical gradient face taken from
// the palette's button colours, a text colour of its choosing, and the
// checkable state of QPushButton (a checked button looks pressed in).
#pragma once

#include <QColor>
#include <QPushButton>

namespace pelmora {

class ShadeButton : public QPushButton {
    Q_OBJECT
public:
    explicit ShadeButton(const QString& text, QWidget* parent = nullptr);

    // The default shading: the gradient runs from the palette's light button
    // colour to its dark one (reversed while pressed or checked).
    void setShade();
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }

    // The two ends of the face's gradient as drawn now (top, bottom).
    QColor faceTop() const;
    QColor faceBottom() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool sunkenLook() const { return isDown() || isChecked(); }

    QColor textColor_;
    QColor light_, mid_, dark_;
};

}  // namespace pelmora
