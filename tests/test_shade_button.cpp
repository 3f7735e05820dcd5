// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "widgets/shade_button.h"

using namespace pelmora;

namespace {

// Tests a push button that paints its face as a shade between two colours derived from the
// palette's Button colour. Some tests ask the button for those colours, others grab it as an image
// and sample pixels to see that the painting agrees. Render sets a fixed size first, so that the
// sampled positions fall on the same parts of the face each time.
QImage Render(ShadeButton& button)
{
    button.resize(100, 40);
    return button.grab().toImage();
}

int Brightness(QRgb pixel) { return qGray(pixel); }

TEST(ShadeButton, FaceRunsFromTheLightToTheDarkButtonColour)
{
    ShadeButton button("Reset");
    const QColor base = button.palette().color(QPalette::Button);
    EXPECT_GT(button.faceTop().lightness(), base.lightness());
    EXPECT_LT(button.faceBottom().lightness(), base.lightness());

    const QImage face = Render(button);
    // Beside the text, near the top and the bottom of the face.
    const int top = Brightness(face.pixel(6, 4));
    // In a 40-pixel image this is row 35, as far from the bottom edge as row 4 is from the top.
    const int bottom = Brightness(face.pixel(6, face.height() - 5));
    EXPECT_GT(top, bottom);
}

TEST(ShadeButton, ACheckedButtonLooksPressedIn)
{
    ShadeButton button("FBM");
    button.setCheckable(true);
    const QImage up = Render(button);
    button.click();
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(button.faceTop(), button.palette().color(QPalette::Button).darker(118));
    const QImage down = Render(button);
    EXPECT_LT(Brightness(down.pixel(6, 4)), Brightness(up.pixel(6, 4)));
    button.click();
    EXPECT_FALSE(button.isChecked());
}

TEST(ShadeButton, DrawsItsTextInItsOwnColour)
{
    ShadeButton button("FBM");
    EXPECT_EQ(button.textColor(), button.palette().color(QPalette::ButtonText));
    button.setTextColor(QColor(255, 0, 0));
    EXPECT_EQ(button.textColor(), QColor(255, 0, 0));
    const QImage image = Render(button);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 1 for a clearly red pixel; the loose limits also let in slightly
            // blended letter edges.
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 5);  // the letters
}

TEST(ShadeButton, ClicksLikeAPushButton)
{
    ShadeButton button("Reset");
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    // keyClick sends press and release, and the button clicks on the release, which makes the
    // second signal.
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_GE(button.sizeHint().width(), button.fontMetrics().horizontalAdvance("Reset"));
}

TEST(ShadeButton, SetShadeFollowsThePalette)
{
    ShadeButton button("Reset");
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, QColor(40, 80, 160));
    button.setPalette(palette);
    // The shade is worked out from the palette, so the new palette has to be set first.
    button.setShade();
    EXPECT_EQ(button.faceTop(), QColor(40, 80, 160).lighter(118));
    EXPECT_EQ(button.faceBottom(), QColor(40, 80, 160).darker(118));
}

}  // namespace
