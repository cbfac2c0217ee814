// The test program of the desktop backend: one Qt application for the whole
// process, offscreen unless QT_QPA_PLATFORM says otherwise, with a private
// runtime folder.
#include <gtest/gtest.h>

#include "platform/qt_driver.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    tessera::platform::QtTestSession session;
    return RUN_ALL_TESTS();
}
