// SPDX-License-Identifier: MIT
// The first image read from a file (the style's group box frame, the window
// icon) makes Qt load every image format plugin installed, so that each can
// claim the file: several milliseconds of dlopen on the UI thread, in the
// middle of the first paint. This loads them on a helper thread instead,
// while the window is still being built.
#pragma once

namespace pelmora {

// Once per process, with a QApplication running; returns at once. The
// plugins end up owned by the main thread, as when they are loaded there,
// and the application's end waits for the helper thread.
void LoadImagePluginsInBackground();

}  // namespace pelmora
