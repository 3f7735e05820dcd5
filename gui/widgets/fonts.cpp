#include "widgets/fonts.h"

#include <QFontDatabase>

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

QIcon AppIcon()
{
    static const bool registered = (InitIconResources(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/pelmora/pelmora-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace pelmora
