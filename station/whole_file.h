// SPDX-License-Identifier: MIT
// Writing a file whole or not at all: a temporary file beside it, written
// unbuffered so that every failed write() is seen, flushed and renamed over
// the target. A failure leaves the old file as it was.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace pelmora::station {

// `permissions`: the file's from now on; none: an existing file keeps its
// own, a new one gets the umask's. The error, or empty.
QString WriteWholeFile(const QString& path, const QByteArray& bytes,
                       QFileDevice::Permissions permissions = {});

}  // namespace pelmora::station
