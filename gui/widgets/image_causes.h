// SPDX-License-Identifier: MIT
// What the window says beside a load's or a transfer's status text when the
// status text cannot say it: an image that may not be what the user meant,
// a chip that went away. Texts that ShownText translates; empty when there
// is nothing to add.
#pragma once

#include <string>

namespace pelmora {

class ChipLink;
class ImageModel;

// The image the model holds now, just loaded: a file without the chip's
// format mark, or a bank chain that the chosen EEPROM size cuts off.
std::string LoadedImageCause(const ImageModel& model, bool fromFile);

// Which part of the window's transfer failed.
enum class TransferPart { Read, Write, ReadBack };
// Why the link's last transfer failed, when the chip went away during it.
std::string TransferCause(const ChipLink& link, TransferPart part);

}  // namespace pelmora
