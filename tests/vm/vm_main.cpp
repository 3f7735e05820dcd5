// The VM test's main: the whole process on one CPU, so that the virtual
// chip's serving thread (SCHED_FIFO) takes each report as it is written.
#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include "tools/virtual_chip/uhid_chip.h"

int main(int argc, char** argv)
{
    pelmora::PinToCurrentCpu();
    ::testing::InitGoogleTest(&argc, argv);
    hid_init();
    int result = RUN_ALL_TESTS();
    hid_exit();
    return result;
}
