// SPDX-License-Identifier: MIT
#include "widgets/file_causes.h"

#include <QtGlobal>

#include "files/errno_text.h"

namespace pelmora {

std::string ReadCause(const std::string& path, const ImageRead& read)
{
    if (read.line == 0)
        return Format(QT_TRANSLATE_NOOP("ShownText", "Cannot read %s: %s"), path.c_str(), read.why.c_str());
    return Format(QT_TRANSLATE_NOOP("ShownText", "Cannot read %s: line %zu, column %zu: %s"), path.c_str(),
                  read.line, read.column, read.why.c_str());
}

std::string WriteCause(const std::string& path, const FileWrite& write)
{
    const char* what = WriteResultText(write.result);
    if (write.error == 0)
        return Format(QT_TRANSLATE_NOOP("ShownText", "Cannot write %s: %s"), path.c_str(), what);
    return Format(QT_TRANSLATE_NOOP("ShownText", "Cannot write %s: %s (%s)"), path.c_str(), what,
                  WriteErrorText(write).c_str());
}

}  // namespace pelmora
