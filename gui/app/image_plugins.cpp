// SPDX-License-Identifier: MIT
#include "app/image_plugins.h"

#include <mutex>

#include <QCoreApplication>
#include <QImageReader>
#include <QThread>

namespace pelmora {

namespace {

QThread* loader = nullptr;

// The application's end waits for the loader: plugins must not be loading
// while Qt tears its plugin registry down.
void JoinLoader()
{
    loader->wait();
    delete loader;
    loader = nullptr;
}

}  // namespace

void LoadImagePluginsInBackground()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Asking every plugin what it can read loads them all.
        loader = QThread::create([] { QImageReader::supportedImageFormats(); });
        loader->start();
        qAddPostRoutine(JoinLoader);
    });
}

}  // namespace pelmora
