#pragma once
// The program's own texts (the context menu's labels) in English and
// Simplified Chinese, and the process-wide UI locale they are shown in.
// No widgets: this is plain data behind a once-only initialiser.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisko {

// An immutable locale text shared by reference count; a reader that holds a
// handle keeps it valid across any later set_ui_locale.
struct LocaleText {
    std::string text;
};
using LocaleHandle = std::shared_ptr<const LocaleText>;

LocaleHandle new_locale_text(std::string_view text);

// Readers load the current value without taking a lock of their own; a
// writer swaps in a new one in one step.
struct UiLocaleCell {
    std::atomic<LocaleHandle> current;
};

// The process-wide cell, created holding "en" on first use.
UiLocaleCell& ui_locale_cell();
void set_ui_locale(std::string_view locale);
LocaleHandle current_ui_locale();

// locale -> key -> text. Built once, never changed afterwards, lives until
// the process ends, so views of its texts stay valid.
struct TranslationCatalog {
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> locales;
};

// Sorted in ascending byte order.
std::vector<std::string> catalog_available_locales(const TranslationCatalog& catalog);
std::optional<std::string_view> catalog_translate(const TranslationCatalog& catalog, std::string_view locale,
                                                  std::string_view key);
std::optional<std::vector<std::pair<std::string, std::string>>> catalog_messages_for_locale(
    const TranslationCatalog& catalog, std::string_view locale);

// Adds (and replaces) texts under a locale, creating it when missing.
void catalog_add_texts(TranslationCatalog& catalog, std::string_view locale,
                       const std::map<std::string, std::string>& texts);

// A freshly filled catalog with the "en" and "zh-CN" texts.
TranslationCatalog init_translations();

// One lookup in the process's catalog, building it on first use (exactly
// once, even under concurrent first lookups).
std::optional<std::string_view> backend_translate(std::string_view locale, std::string_view key);

// The locale, then ever shorter prefixes cut at '-' (with trailing "-x"
// private-use markers dropped), then "en". None when no locale has the key;
// callers then show the key itself.
std::optional<std::string_view> translate_with_fallback(std::string_view locale, std::string_view key);

}  // namespace brisko
