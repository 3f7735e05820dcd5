// SPDX-License-Identifier: MIT
// encode on arbitrary config text: never a crash; a refused config names its
// source (and a line when it has one); an accepted one decodes to a config
// that encodes to the same image again.
#include <cstdlib>
#include <string_view>

#include "config/config_toml.h"
#include "image/image_fields.h"
#include "image/image_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    const auto config = pelmora::config::EncodeConfig(text, "fuzz.toml", std::nullopt);
    if (!config.image) {
        if (config.error.rfind("fuzz.toml:", 0) != 0 || config.line < 0)
            std::abort();
        return 0;
    }
    const pelmora::ImageDescription described = pelmora::DescribeImage(*config.image, config.eepromType);
    const auto again =
        pelmora::config::EncodeConfig(pelmora::config::ConfigText(described), "again.toml", std::nullopt);
    if (!again.image || again.eepromType != config.eepromType)
        std::abort();
    const unsigned size = pelmora::ImageModel::RomSizeOf(config.eepromType);
    for (unsigned i = 0; i < size; ++i)
        if ((*again.image)[i] != (*config.image)[i])
            std::abort();
    return 0;
}
