// Keys typed by xdotool into a real pane window on an X server: the texts a
// real server gives Backspace (0x08) and Delete (0x7F) must not decide the
// bytes; the shell receives what xterm would send. Run under xvfb-run; exits
// 77 (skipped) without a display or without xdotool.

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "view_fixture.h"

namespace {

using namespace brisko;

constexpr int kSkip = 77;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string escaped(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
        else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr || !run("command -v xdotool > /dev/null")) return kSkip;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    const std::string path =
        (std::filesystem::temp_directory_path() / ("brisko-xdotool-" + std::to_string(::getpid()))).string();
    test::PaneFixture pane;
    pane.open_shell(40, 10);
    QWidget* window = pane.container.get();
    window->activateWindow();
    pane.send(vexabind::KeyEvent{"stty raw -echo; echo re''ady; exec cat > " + path + "\r", 0, 0, true, false});
    if (!test::wait_until([&] { return test::screen_text(*pane.entry.session).find("ready") != std::string::npos; })) {
        std::fprintf(stderr, "the shell did not start\n");
        return 1;
    }
    pane.entry.paint_widget->setFocus();
    test::wait_until([] { return false; }, std::chrono::milliseconds(300));

    const std::string id = std::to_string(window->winId());
    const std::string keys = "xdotool windowfocus --sync " + id + " && xdotool key --delay 20 BackSpace Delete Up ctrl+c End";
    const std::string want = "\x7f\x1b[3~\x1b[A\x03\x1b[F";
    // xdotool runs beside the event loop, which must keep turning to take the keys.
    std::FILE* child = ::popen((keys + " 2>&1").c_str(), "r");
    const bool arrived =
        test::wait_until([&] { return read_file(path).size() >= want.size(); }, std::chrono::seconds(20));
    ::pclose(child);
    const std::string got = read_file(path);
    std::filesystem::remove(path);
    if (!arrived || got != want) {
        std::fprintf(stderr, "received \"%s\", want \"%s\"\n", escaped(got).c_str(), escaped(want).c_str());
        return 1;
    }
    std::printf("xdotool keys: ok\n");
    return 0;
}
