// The fuzz targets' quiet user services are the shared do-nothing stand-in.
#pragma once

#include "support/stand_ins.h"

namespace pelmora::fuzz {

using test::QuietServices;

}  // namespace pelmora::fuzz
