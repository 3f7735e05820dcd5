// SPDX-License-Identifier: MIT
#include "widgets/fonts.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <map>
#include <vector>

namespace pelmora {

namespace {

QFont FixedFont(int pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QStringList preferred{"Consolas", "DejaVu Sans Mono", "Liberation Mono"};
    QStringList families = preferred;
    families << font.families();
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(pointSize);
    return font;
}

}  // namespace

QFont PageFont() { return FixedFont(9); }
QFont DumpFont() { return FixedFont(11); }

}  // namespace pelmora

// The icon's resources live in a static library: register them before use.
static void InitIconResources() { Q_INIT_RESOURCE(pelmora); }

namespace pelmora {

namespace {

// The icon's renders, read from the resources only when a size is asked for:
// decoding all seven PNGs up front cost a noticeable part of the start-up.
class ResourceIconEngine : public QIconEngine {
public:
    explicit ResourceIconEngine(std::vector<int> sizes) : sizes_(std::move(sizes)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = RenderFor(size);
        QPixmap& render = renders_[side];
        if (render.isNull())
            render.load(QString(":/pelmora/pelmora-%1.png").arg(side));
        return render.size() == size ? render : render.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({RenderFor(size), size.width(), size.height()});
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : sizes_)
            sizes << QSize(side, side);
        return sizes;
    }
    QIconEngine* clone() const override { return new ResourceIconEngine(*this); }
    QString key() const override { return "pelmora-resource"; }

private:
    // The smallest render at least as large as asked, else the largest.
    int RenderFor(const QSize& size) const
    {
        for (int side : sizes_)
            if (side >= size.width() && side >= size.height())
                return side;
        return sizes_.back();
    }

    std::vector<int> sizes_;  // ascending
    std::map<int, QPixmap> renders_;
};

}  // namespace

QIcon AppIcon()
{
    static const bool registered = (InitIconResources(), true);
    (void)registered;
    return QIcon(new ResourceIconEngine({16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace pelmora
