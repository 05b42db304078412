// Application operations: the argument hand-over, palette colours, the
// modal/popup query.
#include "binding/app_ops.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vexabind;

namespace {

using Args = std::vector<std::string>;

// Ends each argument with its own NUL instead of putting NULs between them, so empty arguments
// survive: {"prog", "", "x"} becomes prog NUL NUL x NUL, and an empty list becomes an empty
// string.
std::string nul_joined(const Args& args) {
    std::string s;
    for (const std::string& a : args) {
        s += a;
        s.push_back('\0');
    }
    return s;
}

}  // namespace

TEST(StaticArgv, ArgumentsReachQtExactlyAsTheProcessGotThem) {
    struct Row {
        const char* name;
        Args in;
        Args expected;
    };
    const std::string unit_separator = std::string("/tmp/a") + '\x1f' + "-platform" + '\x1f' + "x";
    // 0xe9 would start a three-byte UTF-8 sequence, but a hyphen follows it, so decoding this text
    // and encoding it again would change the bytes.
    const std::string not_utf8 = "/tmp/caf\xe9-\xff\xfe";
    const Row rows[] = {
        {"plain", {"prog", "-w", "/tmp"}, {"prog", "-w", "/tmp"}},
        {"unit separator stays one argument", {"prog", unit_separator}, {"prog", unit_separator}},
        {"bytes that are not UTF-8", {"prog", "-w", not_utf8}, {"prog", "-w", not_utf8}},
        {"empty argument kept", {"prog", "", "x"}, {"prog", "", "x"}},
        {"no arguments at all", {}, {"brisko"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Through /proc/self/cmdline's form, as app_new reads it.
        const Args args = split_cmdline(nul_joined(row.in));
        EXPECT_EQ(args, row.in);

        StaticArgv store;
        build_static_argv(store, args, "brisko");
        ASSERT_EQ(store.argc, static_cast<int>(row.expected.size()));
        // One pointer more than argc: the argv convention ends the array with a null pointer.
        ASSERT_EQ(store.pointers.size(), row.expected.size() + 1);
        for (std::size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(std::string(store.pointers[i]), row.expected[i]) << "argv[" << i << "]";
        EXPECT_EQ(store.pointers.back(), nullptr);

        // A second build keeps the first store, pointers included.
        const std::vector<char*> before = store.pointers;
        // Addresses are compared, not texts. QApplication goes on using the argv it was given, so
        // a rebuild that moved the strings would leave it with dangling pointers.
        build_static_argv(store, {"other", "args"}, "brisko");
        EXPECT_EQ(store.pointers, before);
        EXPECT_EQ(store.argc, static_cast<int>(row.expected.size()));
    }
}

TEST(StaticArgv, CmdlineWithoutFinalNulKeepsTheLastArgument) {
    // The explicit length is needed because a std::string built from the bare literal would stop
    // at the embedded NUL and hold just "a".
    EXPECT_EQ(split_cmdline(std::string("a\0b", 3)), (Args{"a", "b"}));
    EXPECT_EQ(split_cmdline(""), Args{});
    EXPECT_FALSE(process_arguments().empty()) << "this test program has a name";
}

TEST(AppOps, PaletteColoursArrivePackedAndUnpacked) {
    // The palette belongs to the whole application, so it is saved here and put back at the end
    // for the tests that follow.
    const QPalette saved = QApplication::palette();
    struct Row {
        QPalette::ColorRole role;
        Rgb (*read)();
    };
    for (const Row& row : {Row{QPalette::Window, app_window_color},
                           Row{QPalette::Highlight, app_highlight_color}}) {
        QPalette p = saved;
        p.setColor(QPalette::Active, row.role, QColor(0x12, 0x34, 0x56));
        QApplication::setPalette(p);
        const Rgb c = row.read();
        EXPECT_EQ(c, (Rgb{0x12, 0x34, 0x56})) << "role " << row.role;
        // Red lands in the highest of the three bytes: 0x12 << 16 | 0x34 << 8 | 0x56 is 0x123456.
        EXPECT_EQ(rgb_packed(c), 0x123456u);
    }
    QApplication::setPalette(saved);
}

TEST(AppOps, ModalOrPopupIsTrueOnlyWhileAMenuIsOpen) {
    EXPECT_FALSE(app_has_modal_or_popup());
    QWidget host;
    host.show();
    QMenu menu(&host);
    menu.addAction(QStringLiteral("x"));
    // popup() returns while the menu is still open, where exec() would block until it closed. The
    // exposure wait then lets the window system show it before the query.
    menu.popup(host.mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(app_has_modal_or_popup());
    menu.close();
    // No event loop turn lies between close() and this query, so the answer has to change at once.
    EXPECT_FALSE(app_has_modal_or_popup());
}
