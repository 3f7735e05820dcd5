// SPDX-License-Identifier: MIT
// The size the page area needed the last time every page was built, kept in
// a small file under the user's cache folder. With it the window opens at
// its final size while only the page on top is built; the others follow
// right after the first paint. The entry is tied to everything that changes
// the pages' sizes (version, Qt, style, language, fonts, screen), and the
// host checks it against the real pages once they exist.
#pragma once

#include <optional>

#include <QSize>
#include <QString>

class QWidget;

namespace pelmora {

class PageAreaCache {
public:
    // `path` is the cache file; `key` describes the conditions the size holds for.
    PageAreaCache(QString path, QString key) : path_(std::move(path)), key_(std::move(key)) {}

    // $XDG_CACHE_HOME/pelmora/page-area (~/.cache when unset; on Windows
    // %LOCALAPPDATA%/pelmora/page-area).
    static QString defaultPath();
    // The conditions `host`'s pages are laid out under.
    static QString keyFor(const QWidget& host);

    // The size stored for this key, if any.
    std::optional<QSize> read() const;
    // Replaces the file as a whole (the old one stays on any failure); false
    // when it could not be written. A cache: the caller may go on without it.
    bool write(QSize size) const;

    const QString& path() const { return path_; }

private:
    QString path_;
    QString key_;
};

}  // namespace pelmora
