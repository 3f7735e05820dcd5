// SPDX-License-Identifier: MIT
#include "widgets/shade_button.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace pelmora {

namespace {

constexpr int kRadius = 3;
constexpr int kPadding = 10;  // each side of the text

}  // namespace

// The colours are copied from the palette here, not looked up at each paint. After a palette
// change, setShade() has to run again for the face to follow; it leaves the text colour alone.
ShadeButton::ShadeButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    textColor_ = palette().color(QPalette::ButtonText);
    setShade();
}

void ShadeButton::setShade()
{
    const QPalette& p = palette();
    mid_ = p.color(QPalette::Button);
    // The factors are percentages of the colour's brightness: a value of 200 gives 236 for the
    // light end and about 169 for the dark one.
    light_ = mid_.lighter(118);
    dark_ = mid_.darker(118);
    update();
}

void ShadeButton::setTextColor(const QColor& color)
{
    textColor_ = color;
    update();
}

// Swapping the two ends while pressed or checked turns the raised look into a sunken one.
QColor ShadeButton::faceTop() const { return sunkenLook() ? dark_ : light_; }
QColor ShadeButton::faceBottom() const { return sunkenLook() ? light_ : dark_; }

QSize ShadeButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text()) + 2 * kPadding;
    const int height = metrics.height() + 12;
    // At least 64 pixels wide: a text of 30 pixels needs 50 with its padding and gets 64, one of
    // 60 gets 80.
    return QSize(std::max(width, 64), height);
}

void ShadeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does not
    // blur it or push it past the widget's edge.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    gradient.setColorAt(0.0, faceTop());
    gradient.setColorAt(0.5, sunkenLook() ? mid_.darker(110) : mid_);
    gradient.setColorAt(1.0, faceBottom());
    // A disabled button has a flat face without the gradient.
    painter.setBrush(isEnabled() ? QBrush(gradient) : QBrush(mid_));
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRoundedRect(face, kRadius, kRadius);

    // A checked button stays pressed in: a shadow along the top inner edge.
    if (sunkenLook()) {
        painter.setPen(QPen(dark_.darker(125), 2));
        // Shortened by the radius at both ends to stay clear of the rounded corners.
        painter.drawLine(face.topLeft() + QPointF(kRadius, 1.5), face.topRight() + QPointF(-kRadius, 1.5));
    }

    // While disabled, the palette's own grey-out colour replaces the one from setTextColor().
    painter.setPen(isEnabled() ? textColor_ : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    // The text moves one pixel right and down with the pressed face.
    const QRect textRect = rect().translated(sunkenLook() ? 1 : 0, sunkenLook() ? 1 : 0);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

}  // namespace pelmora
