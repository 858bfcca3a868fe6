// GoogleTest entry with a Qt application object: the core waits on Qt events
// (sockets, timers), so every test needs an event dispatcher.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
