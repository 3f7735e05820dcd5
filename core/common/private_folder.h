// SPDX-License-Identifier: MIT
// A folder that only its user may change, such as the one write keeps its
// backups in, and the facts about a name that decide whether a file may be
// put there.
#pragma once

#include <string>

namespace pelmora {

// Makes the missing folders of `folder`, each for this user only; "" when
// all are there, else the first that cannot be made and the system's
// reason ("/a/b: Permission denied").
std::string MakePrivateFolders(const std::string& folder);

enum class FolderTrust { Private, Unusable, NotAFolder, OtherOwner, OthersMayWrite };
struct FolderState {
    FolderTrust trust = FolderTrust::Private;
    std::string detail;  // Unusable: the system's reason; OtherOwner: the owner's uid
};
// Whether `folder` is a folder of this user that no one else may write.
// On Windows the owner and the access list are not examined yet.
FolderState CheckPrivateFolder(const std::string& folder);

// Whether anything has this name, a dangling symbolic link too.
bool NameExists(const std::string& path);
// Whether the name is a FIFO or a device, which take bytes as a stream.
bool IsStreamPath(const std::string& path);

}  // namespace pelmora
