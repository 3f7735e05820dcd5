// SPDX-License-Identifier: MIT
#include "app/image_plugins.h"

#include <mutex>

#include <QImageReader>
#include <QThread>

namespace pelmora {

void LoadImagePluginsInBackground()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Asking every plugin what it can read loads them all.
        QThread* loader = QThread::create([] { QImageReader::supportedImageFormats(); });
        QObject::connect(loader, &QThread::finished, loader, &QObject::deleteLater);
        loader->start();
    });
}

}  // namespace pelmora
