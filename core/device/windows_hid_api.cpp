// SPDX-License-Identifier: MIT
#include "device/windows_hid_api.h"

namespace pelmora {

// Gathers the real system functions behind the backend's calls into one constant table, shared by
// reference.
const WindowsHidApi& SystemWindowsHidApi()
{
    // Filled by position, so the order must follow the struct's members: the three string queries
    // share one type, and swapping them would still compile.
    static const WindowsHidApi api{
        &::HidD_GetHidGuid,
        &::SetupDiGetClassDevsW,
        &::SetupDiEnumDeviceInterfaces,
        &::SetupDiGetDeviceInterfaceDetailW,
        &::SetupDiDestroyDeviceInfoList,
        &::CreateFileW,
        &::CloseHandle,
        &::HidD_GetAttributes,
        &::HidD_GetManufacturerString,
        &::HidD_GetProductString,
        &::HidD_GetSerialNumberString,
        &::HidD_GetPreparsedData,
        &::HidD_FreePreparsedData,
        &::HidP_GetCaps,
        &::HidD_SetOutputReport,
        &::HidD_GetInputReport,
        &::GetLastError,
        &::FormatMessageW,
    };
    return api;
}

}  // namespace pelmora
