#pragma once
// Shared pieces of the app tests: waiting on the event loop with a deadline,
// and reading a file the shells or a stand-in program wrote.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace brisko::test {

// Runs the event loop until done() holds; false once timeout_ms have passed.
inline bool wait_for(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets events run for a while, for the cases where nothing must happen.
inline void settle(int ms) {
    wait_for([] { return false; }, ms);
}

// The whole file, or "" when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace brisko::test
