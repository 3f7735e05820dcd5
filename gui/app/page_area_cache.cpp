// SPDX-License-Identifier: MIT
#include "app/page_area_cache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QWidget>

#include "files/file_writer.h"
#include "widgets/fonts.h"

namespace pelmora {

namespace {

constexpr const char* kHeader = "# Pelmora: the page area's size from the last full build; safe to delete";

// A font as the pages really get it: the family fontconfig picked and its size.
QString Resolved(const QFont& font)
{
    const QFontInfo info(font);
    return QString("%1/%2px/%3").arg(info.family()).arg(info.pixelSize()).arg(font.key());
}

}  // namespace

QString PageAreaCache::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = qEnvironmentVariable("LOCALAPPDATA");  // Windows' per-user, per-machine folder
    if (base.isEmpty())
        base = QDir::homePath() + "/.cache";
    return base + "/pelmora/page-area";
}

QString PageAreaCache::keyFor(const QWidget& host)
{
    const QScreen* screen = host.screen();
    return QStringList{
        PELMORA_VERSION,
        qVersion(),
        host.style()->name(),
        QLocale::system().name(),
        QApplication::translate("pelmora::PageHost", "Generic"),  // a translation loaded or not
        Resolved(host.font()),
        Resolved(PageFont()),
        DumpFont().key(),  // the same families as the page font: resolving it would load it early
        screen ? QString("%1dpi*%2").arg(screen->logicalDotsPerInch()).arg(screen->devicePixelRatio()) : "-",
    }.join(" | ");
}

std::optional<QSize> PageAreaCache::read() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.read(4096)).split('\n');
    if (lines.size() < 3 || lines[0] != kHeader || lines[1] != key_)
        return std::nullopt;
    const QStringList numbers = lines[2].split(' ');
    bool wide = false, high = false;
    const QSize size = numbers.size() == 2 ? QSize(numbers[0].toInt(&wide), numbers[1].toInt(&high)) : QSize();
    if (!wide || !high || size.width() <= 0 || size.height() <= 0 || size.width() > 16384 || size.height() > 16384)
        return std::nullopt;
    return size;
}

bool PageAreaCache::write(QSize size) const
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return false;
    const QByteArray text =
        QString("%1\n%2\n%3 %4\n").arg(kHeader, key_).arg(size.width()).arg(size.height()).toUtf8();
    return NewContentInPlace(WriteFileAtomically(QFile::encodeName(path_).toStdString(), text.toStdString()).result);
}

}  // namespace pelmora
