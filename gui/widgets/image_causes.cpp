// SPDX-License-Identifier: MIT
#include "widgets/image_causes.h"

#include <QtGlobal>

#include "device/chip_link.h"
#include "image/format_mark.h"
#include "image/image_fields.h"
#include "image/image_model.h"

namespace pelmora {

std::string LoadedImageCause(const ImageModel& model, bool fromFile)
{
    // Without the mark the chain means nothing: say that first.
    if (fromFile && !HasDeviceFormatMark(model.RomImage()))
        return QT_TRANSLATE_NOOP("ShownText", "This file has no chip image mark (C7 6x): it may not be an image");
    if (!model.ChainRunsPastEnd())
        return {};
    const unsigned size = model.GetRomSize();
    if (size >= kImageBytes)
        return Format(QT_TRANSLATE_NOOP("ShownText",
                                        "The image's bank chain runs past %u bytes, the largest EEPROM: the image "
                                        "may be damaged"),
                      size);
    const std::string type = EepromTypeName(EepromTypeForSize(size).value_or(0));
    return Format(QT_TRANSLATE_NOOP("ShownText",
                                    "The image's bank chain runs past %u bytes: the chip may be a larger EEPROM "
                                    "than %s"),
                  size, type.c_str());
}

std::string TransferCause(const ChipLink& link, TransferPart part)
{
    if (!link.DeviceWentAway())
        return {};
    switch (part) {
    case TransferPart::Read:
        return QT_TRANSLATE_NOOP("ShownText", "The chip was unplugged during the read: plug it in and read again");
    case TransferPart::Write:
        return QT_TRANSLATE_NOOP("ShownText",
                                 "The chip was unplugged during the write; its EEPROM is incomplete: write again");
    default:
        return QT_TRANSLATE_NOOP("ShownText",
                                 "The chip was unplugged during the read-back; its EEPROM was written but not "
                                 "checked: write again");
    }
}

}  // namespace pelmora
