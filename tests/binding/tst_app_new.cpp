// app_new end to end: the program runs itself again with arguments a file
// manager might hand over (a directory name holding U+001F and Qt option
// words, bytes that are not UTF-8) and the child checks that the
// application got them exactly, one for one, and still starts and quits.
#include "binding/app_ops.h"
#include "vexa/vapplication.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vexabind;

namespace {

const std::string unit_separated = std::string("/tmp/dir") + '\x1f' + "-platform" + '\x1f' +
                                   "nowhere" + '\x1f' + "-stylesheet" + '\x1f' + "/x.qss";
const std::string not_utf8 = "/tmp/caf\xe9\xff";

int fail(const char* what) {
    std::fprintf(stderr, "tst_app_new: %s\n", what);
    return 1;
}

int run_child(int argc, char** argv) {
    const std::vector<std::string> before(argv, argv + argc);
    VApplication* app = app_new("brisko");
    if (QCoreApplication::applicationName() != QStringLiteral("brisko"))
        return fail("application name");
    // Qt removes the options it takes from argv: none may have been taken.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != argc)
        return fail("argument count changed");
    if (args.at(2) != QString::fromLocal8Bit(unit_separated.c_str()))
        return fail("argument with U+001F was split");
    if (args.at(3) != QString::fromLocal8Bit(not_utf8.c_str()))
        return fail("argument that is not UTF-8 changed");
    app_set_display_name("brisko");
    if (QGuiApplication::applicationDisplayName() != QStringLiteral("brisko"))
        return fail("display name");
    app_load_translator(app);  // no catalogue here: false, and nothing else
    QTimer::singleShot(0, [] { app_quit(); });
    if (app_exec(app) != 0)
        return fail("event loop result");
    (void)before;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return run_child(argc, argv);

    std::vector<std::string> args{argv[0], "--child", unit_separated, not_utf8};
    std::vector<char*> child_argv;
    for (std::string& a : args)
        child_argv.push_back(a.data());
    child_argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return fail("fork");
    if (pid == 0) {
        execv("/proc/self/exe", child_argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return fail("waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("child failed");
    std::puts("tst_app_new: arguments handed over unchanged");
    return 0;
}
