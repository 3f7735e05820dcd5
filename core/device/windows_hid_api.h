// SPDX-License-Identifier: MIT
// Every call the Windows HID backend makes into hid.dll, setupapi.dll and
// kernel32, as one table of function pointers. The backend is handed a
// table: the system's for the programs, one serving simulated chips for
// tests. Each member has the exact type of the system function it stands
// for, so a table of the system's own functions is the real one.
#pragma once

#include <windows.h>

#include <setupapi.h>

// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

namespace pelmora {

struct WindowsHidApi {
    // Finding the interfaces of the HID class.
    decltype(&::HidD_GetHidGuid) getHidGuid;
    decltype(&::SetupDiGetClassDevsW) getClassDevs;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) getDeviceInterfaceDetail;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;

    // One interface's handle.
    decltype(&::CreateFileW) createFile;
    decltype(&::CloseHandle) closeHandle;

    // What an open interface says about itself.
    decltype(&::HidD_GetAttributes) getAttributes;
    decltype(&::HidD_GetManufacturerString) getManufacturerString;
    decltype(&::HidD_GetProductString) getProductString;
    decltype(&::HidD_GetSerialNumberString) getSerialNumberString;
    decltype(&::HidD_GetPreparsedData) getPreparsedData;
    decltype(&::HidD_FreePreparsedData) freePreparsedData;
    decltype(&::HidP_GetCaps) getCaps;

    // The reports.
    decltype(&::HidD_SetOutputReport) setOutputReport;
    decltype(&::HidD_GetInputReport) getInputReport;

    // The calling thread's error code of the last failed call, and its text.
    decltype(&::GetLastError) getLastError;
    decltype(&::FormatMessageW) formatMessage;
};

// The system's own functions.
const WindowsHidApi& SystemWindowsHidApi();

}  // namespace pelmora
