/*
 * Checks three things: looking up a text with locale fallback, editing a catalog, and the
 * process-wide UI locale. The fallback cases go through translate_with_fallback alone, while the
 * catalog test edits the object it got from init_translations and then asks backend_translate,
 * which reads the process's catalog, to show the two are separate. The two death tests depend on
 * first use, so each runs in a child process and reports its verdict through the exit code.
 * set_ui_locale changes state that outlives a test, so a test that relies on a locale sets it
 * first.
 */
#include "app/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace brisko {
namespace {

// A nullopt row means that the key is missing in English as well, so even the last fallback has
// nothing to give. An empty key counts as such a miss.
TEST(TranslateWithFallback, FallsBackToShorterLocalesThenEnglish) {
    struct Case {
        const char* locale;
        const char* key;
        std::optional<std::string_view> expected;
    } cases[] = {
        {"zh-CN", "menu.copy", "复制"},
        {"en", "menu.copy", "Copy"},
        {"zh-CN", "menu.open_in_file_manager", "在文件管理器中打开"},
        {"zh-CN-x-foo", "menu.split_vertical", "纵向分屏"},  // cut to zh-CN-x, trimmed to zh-CN
        {"zh-TW", "menu.paste", "Paste"},                    // neither zh-TW nor zh has texts
        {"zh", "menu.paste", "Paste"},
        {"fr", "menu.new_tab", "New Tab"},
        {"en-x-foo", "menu.close_workspace", "Close Workspace"},
        {"ab-x-x-c", "menu.split_horizontal", "Split Horizontally"},
        {"-x", "menu.copy", "Copy"},
        {"", "menu.copy", "Copy"},
        {"zh-cn", "menu.copy", "Copy"},  // locale names are compared exactly
        {"zh-CN", "menu.unknown", std::nullopt},
        {"en", "menu.unknown", std::nullopt},
        {"fr-FR", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(translate_with_fallback(c.locale, c.key), c.expected) << c.locale;
}

TEST(TranslationCatalog, OperationsAndAddingTexts) {
    TranslationCatalog catalog = init_translations();
    EXPECT_EQ(catalog_available_locales(catalog), (std::vector<std::string>{"en", "zh-CN"}));
    const auto en = catalog_messages_for_locale(catalog, "en");
    ASSERT_TRUE(en);
    EXPECT_EQ(en->size(), 7u);
    EXPECT_EQ(catalog_messages_for_locale(catalog, "zh-CN")->size(), 7u);
    EXPECT_FALSE(catalog_messages_for_locale(catalog, "fr"));
    EXPECT_FALSE(catalog_translate(catalog, "fr", "menu.copy"));

    // Adding merges: menu.copy is replaced, x is new, and menu.paste keeps its text.
    catalog_add_texts(catalog, "en", {{"menu.copy", "Copy!"}, {"x", "y"}});
    catalog_add_texts(catalog, "de", {{"menu.copy", "Kopieren"}});
    // An empty batch still creates its locale, with zero messages. "B" is listed first because
    // upper-case letters sort before lower-case ones by byte value.
    catalog_add_texts(catalog, "B", {});
    EXPECT_EQ(catalog_translate(catalog, "en", "menu.copy"), "Copy!");
    EXPECT_EQ(catalog_translate(catalog, "en", "menu.paste"), "Paste");
    EXPECT_EQ(catalog_translate(catalog, "de", "menu.copy"), "Kopieren");
    EXPECT_EQ(catalog_available_locales(catalog), (std::vector<std::string>{"B", "de", "en", "zh-CN"}));
    EXPECT_EQ(catalog_messages_for_locale(catalog, "B")->size(), 0u);
    // The process's own catalog is untouched by edits of a copy.
    EXPECT_EQ(backend_translate("en", "menu.copy"), "Copy");
}

TEST(UiLocale, HandleSurvivesReplacement) {
    set_ui_locale("zh-CN");
    // The handle keeps the old text alive and unchanged while the cell moves on to other locales.
    const LocaleHandle held = current_ui_locale();
    set_ui_locale("en");
    set_ui_locale("en");
    EXPECT_EQ(held->text, "zh-CN");
    EXPECT_EQ(current_ui_locale()->text, "en");
    // The cell does not check the name against the known locales; it keeps the bytes it was given.
    set_ui_locale("any text \xe2\x80\x94 kept");
    EXPECT_EQ(current_ui_locale()->text, "any text \xe2\x80\x94 kept");
}

// These two need a process in which nothing has touched the cell or the
// catalog yet, so they run in a fresh child.
TEST(UiLocaleDeathTest, StartsAsEnglish) {
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // state already initialised in the parent is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(current_ui_locale()->text == "en" ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(TranslationCatalogDeathTest, BuiltOnceUnderConcurrentFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<const char*> seen(16);
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                // Each thread spins until go is set, after all sixteen exist, so that their first
                // calls overlap. The index is captured by value because the loop goes on changing
                // it.
                threads.emplace_back([&, i] {
                    while (!go.load()) {
                    }
                    seen[i] = backend_translate("zh-CN", "menu.copy")->data();
                });
            }
            go = true;
            for (auto& t : threads) t.join();
            // One catalog: every thread sees the same stored text.
            std::exit(std::set<const char*>(seen.begin(), seen.end()).size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brisko
