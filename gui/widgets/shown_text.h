// SPDX-License-Identifier: MIT
// The texts the core hands up to the window (status lines, box texts, the
// descriptions of file filters) in the user's language. The core speaks
// English only: its texts are looked up here, where the window shows them.
#pragma once

#include <string_view>

#include <QString>
#include <QStringList>

namespace pelmora {

// The translation context of these texts.
inline constexpr const char* kShownTextContext = "ShownText";

// `text` translated when it is one of the known texts, or one of the known
// printf patterns filled in (a %s part is looked up in turn); any other text
// as it stands. Without a translator installed, always `text`.
QString ShownText(std::string_view text);

// The printf patterns ShownText recognises, in English.
QStringList ShownTextPatterns();

}  // namespace pelmora
