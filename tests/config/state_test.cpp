/*
 * Exercises load_state and save_state through real files in the fixture's config directory.
 * Loading tests write TOML text and compare the resulting State; saving tests compare the bytes of
 * state.toml and, in the round trip, load them back. Input that can't be used must give an empty
 * State, and several tests capture stderr to hold both functions to silence.
 */
#include "config/state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.h"

namespace brisko {
namespace {

using LoadState = testing::ConfigHome;
using SaveState = testing::ConfigHome;

// An absent key is no fault and leaves just its own field empty. Integers are not limited to
// sensible window sizes: 0, -5 and both 32-bit limits load, whereas 4294967296 does not fit and
// empties the whole State.
TEST_F(LoadState, ReadsBothFieldsOrNeither) {
    struct Case {
        const char* text;
        State expected;
    } cases[] = {
        {"window_width = 1024\nwindow_height = 768\n", {1024, 768}},
        {"window_width = 1024\n", {1024, std::nullopt}},
        {"window_height = 5\nother = \"kept out\"\n", {std::nullopt, 5}},
        {"window_width = 0\nwindow_height = -5\n", {0, -5}},
        {"window_width = -2147483648\nwindow_height = 2147483647\n", {INT32_MIN, INT32_MAX}},
        {"", {}},
        // A fault in one field voids the valid other one too.
        {"window_width = \"800\"\nwindow_height = 600\n", {}},
        {"window_width = 800.0\nwindow_height = 600\n", {}},
        {"window_width = 4294967296\nwindow_height = 600\n", {}},
        {"window_width = true\nwindow_height = 600\n", {}},
        {"window_width = [1]\nwindow_height = 600\n", {}},
        {"window_width = 1\nwindow_width = 2\nwindow_height = 600\n", {}},
        {"window_width = 800\nwindow_height = \n", {}},
        {"window_width = 800\n# \xff\n", {}},
    };
    for (const Case& c : cases) {
        write("state.toml", c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_state(), c.expected) << c.text;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.text;
    }
}

// Nested too deeply for the TOML reader: ignored like any bad file.
TEST_F(LoadState, ADeeplyNestedFileGivesNothing) {
    std::string dotted;
    for (int i = 0; i < 50000; ++i) dotted += "a.";
    for (const std::string& deep : {dotted + "b = 1\n", "[" + dotted + "b]\n", "[[" + dotted + "b]]\n"}) {
        // The two valid lines come first, so an empty State shows that nothing ahead of the deep
        // part is kept.
        write("state.toml", "window_width = 800\nwindow_height = 600\n" + deep);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_state(), State{});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(LoadState, MissingFileOrDirectoryGivesNothing) {
    EXPECT_EQ(load_state(), State{});
    // Here the path exists but is a directory, which must count the same as no file.
    std::filesystem::create_directories(dir() / "state.toml");
    EXPECT_EQ(load_state(), State{});
}

// An empty field writes no line at all, so {nullopt, 7} gives the height alone and State{} gives
// an empty file.
TEST_F(SaveState, WritesExactBytesAndRoundTrips) {
    struct Case {
        State state;
        const char* bytes;
    } cases[] = {
        {{800, 600}, "window_width = 800\nwindow_height = 600\n"},
        {{-5, 0}, "window_width = -5\nwindow_height = 0\n"},
        {{INT32_MIN, INT32_MAX}, "window_width = -2147483648\nwindow_height = 2147483647\n"},
        {{std::nullopt, 7}, "window_height = 7\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        save_state(c.state);
        EXPECT_EQ(read(dir() / "state.toml"), c.bytes);
        EXPECT_EQ(load_state(), c.state);
    }
    // No temporary file is left behind beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(SaveState, ReplacesOtherKeysAndCreatesMissingDirectories) {
    // Neither a nor b exists yet, and the trailing slash must not change where the file lands.
    xdg_.set((root_ / "a" / "b").string() + "/");
    save_state({1, 2});
    EXPECT_EQ(read(root_ / "a" / "b" / "brisko" / "state.toml"), "window_width = 1\nwindow_height = 2\n");

    xdg_.set(root_.string());
    // The old file holds a key that State lacks; its absence afterwards shows that saving replaces
    // the text instead of merging into it.
    write("state.toml", "window_width = 9\nextra = 1\n");
    save_state({3, 4});
    EXPECT_EQ(read(dir() / "state.toml"), "window_width = 3\nwindow_height = 4\n");
}

TEST_F(SaveState, DirectoryThatIsAFileWritesNothingSilently) {
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // save_state runs.
    std::ofstream(root_ / "brisko") << "not a directory";
    ::testing::internal::CaptureStderr();
    save_state({800, 600});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read(root_ / "brisko"), "not a directory");

    // A parent that is a file fails the same way.
    xdg_.set((root_ / "brisko" / "sub").string());
    save_state({800, 600});
    EXPECT_EQ(read(root_ / "brisko"), "not a directory");
}

TEST_F(SaveState, HonoursTheUmask) {
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test. A file created with mode 0666 ends up as 0666 & ~022 = 0644.
    const mode_t old = ::umask(022);
    save_state({1, 1});
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir() / "state.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace brisko
