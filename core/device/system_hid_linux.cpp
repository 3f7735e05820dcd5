// SPDX-License-Identifier: MIT
#include "device/system_hid.h"

#include <hidapi.h>

#include "device/hidapi_backend.h"

namespace pelmora {

// A failed hid_init is tried again by hidapi at the first enumeration, where
// it shows as "no device".
SystemHidSession::SystemHidSession() { hid_init(); }

SystemHidSession::~SystemHidSession() { hid_exit(); }

std::unique_ptr<HidBackend> MakeSystemHidBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace pelmora
