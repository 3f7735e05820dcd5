// SPDX-License-Identifier: MIT
// The VM test's main: the whole process on one CPU, so that the virtual
// chip's serving thread (SCHED_FIFO) takes each report as it is written.
#include <gtest/gtest.h>

#include "device/hidapi_backend.h"
#include "sim/virtual_chip/uhid_chip.h"

int main(int argc, char** argv)
{
    pelmora::PinToCurrentCpu();
    ::testing::InitGoogleTest(&argc, argv);
    const pelmora::HidapiSession hidapi;
    return RUN_ALL_TESTS();
}
