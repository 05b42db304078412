/*
 * Pins down where the configuration directory is found, what the defaults are and how config.toml
 * is read. The directory tests vary XDG_CONFIG_HOME and HOME, while most loading tests write a
 * file, capture stderr around load_config and compare the result with config_default. There are
 * three outcomes: a good file changes only the fields it names, a bad one gives all the defaults
 * and one message, and one that cannot be read or is not UTF-8 gives the defaults in silence.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"

namespace brisko {
namespace {

using testing::ConfigHome;
using testing::EnvVar;

// Returns an empty string when the user has no entry or the entry has no directory, which the
// caller asserts against. The result is a copy, since getpwuid returns storage that a later call
// may overwrite.
std::string password_home() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(ConfigDir, FollowsXdgThenHomeThenPasswordDatabase) {
    EnvVar xdg("XDG_CONFIG_HOME");
    EnvVar home("HOME");
    const std::string pw = password_home();
    ASSERT_FALSE(pw.empty());
    // An empty optional means the variable is unset, which differs from set but empty. An empty
    // XDG_CONFIG_HOME still wins and gives the relative "brisko", whereas an empty HOME counts as
    // unset and falls through to the password database. A trailing slash is not doubled: "/x/"
    // gives "/x/brisko".
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    } cases[] = {
        {"", "/h", "brisko"},  // empty but set: relative
        {"/x", "/h", "/x/brisko"},
        {"/x/", "/h", "/x/brisko"},
        {"rel", std::nullopt, "rel/brisko"},
        {std::nullopt, "/h", "/h/.config/brisko"},
        {std::nullopt, "/h/", "/h/.config/brisko"},
        {std::nullopt, "", (pw.ends_with("/") ? pw : pw + "/") + ".config/brisko"},
        {std::nullopt, std::nullopt, (pw.ends_with("/") ? pw : pw + "/") + ".config/brisko"},
    };
    for (const Case& c : cases) {
        // Both variables are set or unset for every row, so no row inherits a value from the one
        // before.
        c.xdg ? xdg.set(*c.xdg) : xdg.unset();
        c.home ? home.set(*c.home) : home.unset();
        EXPECT_EQ(config_dir(), c.expected) << "xdg=" << c.xdg.value_or("<unset>")
                                            << " home=" << c.home.value_or("<unset>");
    }
}

// Without XDG_CONFIG_HOME, HOME or a password-database entry the directory is
// the relative "~/.config/brisko", with "~" never expanded. Needs a user id
// that has no entry, so it runs in a child that can switch to one.
TEST(ConfigDirDeathTest, NoHomeAnywhereGivesARelativeTilde) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to switch to a user id without an entry";
    // Only a starting point: the loop below counts upwards until it meets an id without an entry.
    uid_t nobody = 54321;
    while (::getpwuid(nobody)) ++nobody;
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brisko-nohome-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    // This makes a directory literally named "~". The child can only read font size 9 from it if
    // the tilde is left unexpanded and the path is taken relative to the current directory.
    std::filesystem::create_directories(root + "/~/.config/brisko");
    std::ofstream(root + "/~/.config/brisko/config.toml") << "font_size = 9\n";
    // mkdtemp creates the directory with access for its owner alone, so without wider permissions
    // the child could not look anything up in it after giving up root.
    std::filesystem::permissions(root, std::filesystem::perms::all);
    std::filesystem::permissions(root + "/~", std::filesystem::perms::all);
    // The block runs in a child process, so the changes to environment, directory and user id do
    // not reach the other tests. Exit code 2 means the setup failed, 1 a wrong result and 0
    // success. The directory is changed before the user id, while the child is still root.
    EXPECT_EXIT(
        {
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("HOME");
            if (::chdir(root.c_str()) != 0 || ::setuid(nobody) != 0) std::exit(2);
            const bool ok = config_dir() == "~/.config/brisko" && load_config().font_size == 9;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent never changed its user id, so it can still remove the tree.
    std::filesystem::remove_all(root);
}

// An empty first part gets no separator, because "/a" would turn a relative path into an absolute
// one.
TEST(JoinPath, AddsExactlyOneSeparator) {
    EXPECT_EQ(join_path("", "a"), "a");
    EXPECT_EQ(join_path("/", "a"), "/a");
    EXPECT_EQ(join_path("x", "a"), "x/a");
    EXPECT_EQ(join_path("x/", "a"), "x/a");
}

TEST(ConfigDefault, HasTheFourteenBindingsInOrder) {
    using A = Action;
    // Vectors compare element by element, so a changed order fails just like a changed binding.
    const std::vector<KeyBinding> expected = {
        {"C", "Ctrl+Shift", A::copy},           {"V", "Ctrl+Shift", A::paste},
        {"T", "Ctrl+Shift", A::new_tab},        {"W", "Ctrl+Shift", A::close_tab},
        {"Right", "Shift", A::next_tab},        {"Left", "Shift", A::prev_tab},
        {"(", "Ctrl+Shift", A::split_vertical}, {")", "Ctrl+Shift", A::split_horizontal},
        {"Tab", "Ctrl", A::next_pane},          {"Backtab", "Ctrl+Shift", A::prev_pane},
        {"Up", "Ctrl+Shift", A::focus_pane_up}, {"Down", "Ctrl+Shift", A::focus_pane_down},
        {"Left", "Ctrl+Shift", A::focus_pane_left}, {"Right", "Ctrl+Shift", A::focus_pane_right},
    };
    const Config c = config_default();
    EXPECT_EQ(c.key_bindings, expected);
    EXPECT_EQ(c.font_size, 12);
    EXPECT_EQ(c.scrollback, 10000u);
    EXPECT_EQ(c.cursor_shape, CursorShape::block);
    // One check covers three optionals: the expression is false only if none of them holds a
    // value.
    EXPECT_FALSE(c.shell || c.font_family || c.theme);
}

// Changes an element inside the vector and the text inside an optional, the two places where a
// shallow copy would let the change show in the original.
TEST(CloneConfig, IsADeepIndependentCopy) {
    Config a = config_default();
    a.shell = "/bin/zsh";
    Config b = clone_config(a);
    EXPECT_EQ(a, b);
    b.key_bindings[0].key = "X";
    *b.shell = "/bin/sh";
    EXPECT_EQ(a.key_bindings[0].key, "C");
    EXPECT_EQ(*a.shell, "/bin/zsh");
}

using LoadConfig = ConfigHome;

// Files that are read; each row says what differs from the defaults.
TEST_F(LoadConfig, ReadsWellFormedFiles) {
    // The numeric rows sit on the edges: -2147483648 is the lowest 32-bit value, and
    // 9223372036854775807 is the highest integer TOML has to support. The shell with a NUL is
    // built with an explicit length of 8 (six characters, the NUL and "b"), as the plain
    // constructor would stop after six.
    struct Case {
        const char* name;
        std::string text;
        std::function<void(Config&)> expect;  // applied to the defaults
    } cases[] = {
        {"empty", "", [](Config&) {}},
        {"comments and unknown keys", "# hi\nfont_sizes = 3\n[other]\nx = 1\n", [](Config&) {}},
        {"negative font size", "font_size = -3", [](Config& c) { c.font_size = -3; }},
        {"zero font size", "font_size = 0", [](Config& c) { c.font_size = 0; }},
        {"i32 bounds", "font_size = -2147483648", [](Config& c) { c.font_size = INT32_MIN; }},
        {"zero scrollback", "scrollback = 0", [](Config& c) { c.scrollback = 0; }},
        {"large scrollback", "scrollback = 9223372036854775807",
         [](Config& c) { c.scrollback = 9223372036854775807ull; }},
        {"empty shell is present", "shell = \"\"", [](Config& c) { c.shell = ""; }},
        {"texts kept as written", "font_family = \" Mono \"\ntheme = \"Dark.TOML\"",
         [](Config& c) {
             // The outer spaces here and the capitals below must survive: texts are neither
             // trimmed nor changed in case.
             c.font_family = " Mono ";
             c.theme = "Dark.TOML";
         }},
        {"NUL kept, not cut", "shell = \"/bin/a\\u0000b\"",
         [](Config& c) { c.shell = std::string("/bin/a\0b", 8); }},
        {"no bindings", "key_bindings = []", [](Config& c) { c.key_bindings.clear(); }},
        {"array binding, extra element ignored", "key_bindings = [[\"F13\", \"Hyper\", \"paste\", \"x\"]]",
         [](Config& c) { c.key_bindings = {{"F13", "Hyper", Action::paste}}; }},
        {"array of tables, unknown key ignored",
         "[[key_bindings]]\nkey = \"N\"\nmods = \"Alt\"\naction = \"new_tab\"\nextra = 1\n"
         "[[key_bindings]]\nkey = \"Q\"\nmods = \"\"\naction = { focus_pane_right = {} }\n",
         [](Config& c) {
             // An action may be a bare name or a table whose single key is the name and whose
             // value is empty; both forms appear here. The empty mods text is kept as it is.
             c.key_bindings = {{"N", "Alt", Action::new_tab}, {"Q", "", Action::focus_pane_right}};
         }},
        {"enum as table", "cursor_shape = { beam = {} }", [](Config& c) { c.cursor_shape = CursorShape::beam; }},
        {"enum as table of array", "cursor_shape = { underline = [] }",
         [](Config& c) { c.cursor_shape = CursorShape::underline; }},
        {"enum as dotted key", "cursor_shape.beam = {}", [](Config& c) { c.cursor_shape = CursorShape::beam; }},
    };
    for (const Case& c : cases) {
        write("config.toml", c.text);
        Config expected = config_default();
        c.expect(expected);
        ::testing::internal::CaptureStderr();
        const Config got = load_config();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        // Comparing the whole Config also catches a key that changes a field it does not belong
        // to.
        EXPECT_EQ(got, expected) << c.name;
    }
}

// Every rejected file gives the defaults for every field and one message
// ending in the reason.
TEST_F(LoadConfig, ReportsBadFilesAndFallsBackToDefaults) {
    // The order of names is part of the message and differs from that of the default bindings:
    // here split_horizontal comes before split_vertical.
    const std::string actions =
        "one of `copy`, `paste`, `new_tab`, `close_tab`, `next_tab`, `prev_tab`, `split_horizontal`, "
        "`split_vertical`, `next_pane`, `prev_pane`, `focus_pane_up`, `focus_pane_down`, "
        "`focus_pane_left`, `focus_pane_right`";
    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"font_size = 12.5", "invalid type: floating point `12.5`, expected i32"},
        {"font_size = 12.0", "invalid type: floating point `12.0`, expected i32"},
        {"font_size = \"12\"", "invalid type: string \"12\", expected i32"},
        {"font_size = true", "invalid type: boolean `true`, expected i32"},
        {"font_size = 2147483648", "invalid value: integer `2147483648`, expected i32"},
        {"font_size = -2147483649", "invalid value: integer `-2147483649`, expected i32"},
        {"scrollback = -1", "invalid value: integer `-1`, expected u64"},
        {"scrollback = 1979-05-27", "invalid type: date-time, expected u64"},
        {"shell = 5", "invalid type: integer `5`, expected a string"},
        {"font_size = \"a\\u001b[2J\\u009b\\\"\\u0000\\n\"",
         "invalid type: string \"a\\u{1b}[2J\\u{9b}\\\"\\u{0}\\n\", expected i32"},
        {"theme = [\"a\"]", "invalid type: sequence, expected a string"},
        {"key_bindings = \"C\"", "invalid type: string \"C\", expected a sequence"},
        {"key_bindings = {}", "invalid type: map, expected a sequence"},
        {"key_bindings = [5]", "invalid type: integer `5`, expected struct KeyBinding"},
        {"key_bindings = [[\"C\", \"Ctrl\"]]", "invalid length 2, expected struct KeyBinding with 3 elements"},
        {"key_bindings = [[\"C\", 1, \"copy\"]]", "invalid type: integer `1`, expected a string"},
        {"key_bindings = [{ key = \"C\", action = \"copy\" }]", "missing field `mods`"},
        {"key_bindings = [{ mods = \"\" }]", "missing field `key`"},
        {"key_bindings = [{ key = \"C\", mods = \"\" }]", "missing field `action`"},
        {"key_bindings = [1979-05-27T07:32:00Z]", "missing field `key`"},
        {"key_bindings = [[\"C\", \"Ctrl\", \"Copy\"]]", "unknown variant `Copy`, expected " + actions},
        {"key_bindings = [[\"C\", \"Ctrl\", { Copy = {} }]]", "unknown variant `Copy`, expected " + actions},
        {"cursor_shape = \"Beam\"", "unknown variant `Beam`, expected one of `block`, `beam`, `underline`"},
        {"cursor_shape = 1", "wanted string or table"},
        {"cursor_shape = [\"beam\"]", "wanted string or table"},
        {"cursor_shape = {}", "wanted exactly 1 element, found 0 elements"},
        {"cursor_shape = { beam = {}, block = {} }", "wanted exactly 1 element, found 2 elements"},
        {"cursor_shape = { beam = 1 }", "invalid type: integer `1`, expected unit variant"},
        {"cursor_shape = { beam = { x = 1 } }", "invalid type: map, expected unit variant"},
        {"font_size = 1\nfont_size = 2", "duplicate key"},
        {"[key_bindings]\n[key_bindings]", "duplicate key"},
    };
    const std::string path = (dir() / "config.toml").string();
    for (const Case& c : cases) {
        write("config.toml", c.text + "\n");
        ::testing::internal::CaptureStderr();
        const Config got = load_config();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, config_default()) << c.text;
        const std::string head = "brisko: bad config " + path + ": ";
        const std::string tail = c.reason + ", using defaults\n";
        // Only the two ends are compared; whatever stands between the path and the reason is left
        // open.
        EXPECT_TRUE(err.starts_with(head) && err.ends_with(tail)) << c.text << "\n got: " << err;
        // The first line break must be the last character, so there is exactly one line. Empty
        // output would pass here, as both sides become the largest size_t, but the check above
        // rejects it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.text;
    }
}

// A file nested deeply enough to overflow the TOML reader's stack is
// refused before it is read, like any other bad file.
TEST_F(LoadConfig, ADeeplyNestedFileGivesTheDefaultsAndOneMessage) {
    // Builds a key of 50001 parts. Each "a." takes two columns, so 128 levels fill columns 1 to
    // 256 and the first part beyond the limit starts at 257. One or two opening brackets shift
    // that to 258 and 259.
    std::string dotted;
    for (int i = 0; i < 50000; ++i) dotted += "a.";
    const struct {
        std::string text;
        int column;
    } cases[] = {
        {"font_size = 20\n" + dotted + "b = 1\n", 257},
        {"font_size = 20\n[" + dotted + "b]\n", 258},
        {"font_size = 20\n[[" + dotted + "b]]\n", 259},
    };
    const std::string path = (dir() / "config.toml").string();
    for (const auto& c : cases) {
        write("config.toml", c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_config(), config_default());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "brisko: bad config " + path + ": line 2, column " + std::to_string(c.column) +
                      ": nested more than 128 levels deep, using defaults\n");
    }
}

TEST_F(LoadConfig, OneBadValueVoidsEveryField) {
    // The control half: this file sets all seven fields to valid values and must load without a
    // message. The extra table's name merely begins like a known key, so it is ignored as unknown.
    write("config.toml",
          "font_size = 20\nscrollback = 5\nshell = \"/bin/zsh\"\nfont_family = \"Mono\"\n"
          "key_bindings = []\ncursor_shape = \"beam\"\ntheme = \"dark\"\n"
          "[[key_bindings_extra]]\n");
    ::testing::internal::CaptureStderr();
    EXPECT_NE(load_config(), config_default());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The same seven keys, but the last has the wrong type. The six valid values before it must be
    // dropped too, so fields cannot be applied one by one as they are read.
    write("config.toml",
          "font_size = 20\nscrollback = 5\nshell = \"/bin/zsh\"\nfont_family = \"Mono\"\n"
          "key_bindings = []\ncursor_shape = \"beam\"\ntheme = 1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_config(), config_default());
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoadConfig, SyntaxErrorsAreReportedOnce) {
    // These texts fail in the TOML syntax itself, before any field is looked at. The last two put
    // a raw ESC into a key and a string, to see whether it leaks into the message.
    for (const char* text : {"font_size = ", "[unclosed", "font_size = 0x", "key = \"\\q\"", "a\x1b[2J = 1",
                             "a = \"\x1b[2J\""}) {
        write("config.toml", text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_config(), config_default()) << text;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The reason is left open here; only the start and end of the message are fixed.
        EXPECT_TRUE(err.starts_with("brisko: bad config ") && err.ends_with(", using defaults\n")) << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    }
}

// The path comes from the environment: broken UTF-8 is shown as U+FFFD and
// control characters cannot reach the terminal.
TEST_F(LoadConfig, ShowsThePathAsPrintableText) {
    // The byte FF cannot occur in UTF-8 and becomes EF BF BD, the encoding of U+FFFD. C2 9B is
    // well-formed but encodes the control character U+009B, so it is escaped, not replaced.
    const struct {
        const char* dir;
        const char* shown;
    } cases[] = {
        {"/bad\xff", "/bad\xef\xbf\xbd"},
        {"/esc\x1b[2J\xc2\x9b", "/esc\\u{1b}[2J\\u{9b}"},
    };
    for (const auto& c : cases) {
        const std::string raw = root_.string() + c.dir;
        xdg_.set(raw);
        std::filesystem::create_directories(raw + "/brisko");
        // The wrong type is there to provoke a message, since a good file would print nothing and
        // show no path.
        std::ofstream(raw + "/brisko/config.toml") << "font_size = \"x\"\n";
        ::testing::internal::CaptureStderr();
        load_config();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("brisko: bad config " + root_.string() + c.shown + "/brisko/config.toml: "))
            << err;
    }
}

TEST_F(LoadConfig, UnreadableFilesGiveDefaultsSilently) {
    // Each row puts something else in place of a readable config.toml. In the first UTF-8 row the
    // bad bytes sit in a comment after a valid setting, so the whole text must be checked before
    // any value is used: C3 calls for a continuation byte and 28 is not one. C0 AF is an overlong
    // spelling of "/".
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"missing", [] {}},
        {"directory", [&] { std::filesystem::create_directories(dir() / "config.toml"); }},
        {"not UTF-8", [&] { write("config.toml", "font_size = 3\n# \xc3\x28\n"); }},
        {"overlong UTF-8", [&] { write("config.toml", "shell = \"\xc0\xaf\"\n"); }},
        {"FIFO", [&] {
             std::filesystem::create_directories(dir());
             // Opening a FIFO for reading normally blocks until a writer appears, so a loader that
             // simply opened it would hang this test instead of failing it.
             ASSERT_EQ(::mkfifo((dir() / "config.toml").c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left at the path; a leftover directory or FIFO would get in
        // the way of the next row.
        std::filesystem::remove_all(dir());
        c.make();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_config(), config_default()) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    }
}

TEST_F(LoadConfig, NoPermissionGivesDefaultsSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    // The content is valid and differs from the defaults, so getting the defaults shows that the
    // file was not read.
    write("config.toml", "font_size = 3\n");
    ::chmod((dir() / "config.toml").c_str(), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_config(), config_default());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoadConfig, EmptyXdgReadsRelativeToTheCurrentDirectory) {
    write("config.toml", "font_size = 7\n");
    const auto cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process. It is restored right after loading,
    // ahead of the check, so that a wrong value does not leave later tests running elsewhere.
    std::filesystem::current_path(root_);
    // Set but empty makes the directory the relative "brisko", which is now looked up below the
    // fixture's root.
    xdg_.set("");
    const Config got = load_config();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(got.font_size, 7);
}

}  // namespace
}  // namespace brisko
