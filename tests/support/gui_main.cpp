// SPDX-License-Identifier: MIT
// main() of the widget tests: one QApplication for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "widgets/process_end.h"

int main(int argc, char** argv)
{
    // Widget tests never need a display; listing them must not either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return pelmora::EndProcess(result);  // as the programs end
}
