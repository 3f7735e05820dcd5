// SPDX-License-Identifier: MIT
#include "station/whole_file.h"

#include <QSaveFile>

namespace pelmora::station {

QString WriteWholeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // Buffered, a write that fails in the final flush went unseen and an
    // empty file was committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (permissions != QFileDevice::Permissions{})
        file.setPermissions(permissions);
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error.isEmpty() ? "the data could not be written whole" : error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

}  // namespace pelmora::station
