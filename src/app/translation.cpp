/*
 * Holds the interface language in a shared cell and looks up menu texts by locale and key.
 * init_translations fills a catalog that backend_translate builds on first use and then only
 * reads. translate_with_fallback widens the locale step by step and ends at English. The views
 * returned point into that lasting catalog.
 */
#include "app/translation.h"

namespace brisko {

LocaleHandle new_locale_text(std::string_view text) {
    return std::make_shared<const LocaleText>(LocaleText{std::string(text)});
}

// The cell is filled with "en" before the first caller gets it, so a load finds a locale even if
// none was set.
UiLocaleCell& ui_locale_cell() {
    // Never destroyed: readers on other threads may outlive static teardown.
    static UiLocaleCell* const cell = [] {
        auto* c = new UiLocaleCell;
        c->current.store(new_locale_text("en"));
        return c;
    }();
    return *cell;
}

// Stores a new object instead of changing the old one, so a handle taken earlier keeps its text.
void set_ui_locale(std::string_view locale) { ui_locale_cell().current.store(new_locale_text(locale)); }

LocaleHandle current_ui_locale() { return ui_locale_cell().current.load(); }

std::vector<std::string> catalog_available_locales(const TranslationCatalog& catalog) {
    std::vector<std::string> out;
    out.reserve(catalog.locales.size());
    for (const auto& [locale, texts] : catalog.locales) out.push_back(locale);  // std::map: already sorted
    return out;
}

// The view points into the catalog and is valid only while the catalog and that entry live
// unchanged. An unknown locale and an unknown key both give none.
std::optional<std::string_view> catalog_translate(const TranslationCatalog& catalog, std::string_view locale,
                                                  std::string_view key) {
    const auto texts = catalog.locales.find(locale);
    if (texts == catalog.locales.end()) return std::nullopt;
    const auto text = texts->second.find(key);
    if (text == texts->second.end()) return std::nullopt;
    return std::string_view(text->second);
}

// Copies the texts, so the result does not depend on the catalog's lifetime. An unknown locale
// gives none rather than an empty list.
std::optional<std::vector<std::pair<std::string, std::string>>> catalog_messages_for_locale(
    const TranslationCatalog& catalog, std::string_view locale) {
    const auto texts = catalog.locales.find(locale);
    if (texts == catalog.locales.end()) return std::nullopt;
    return std::vector<std::pair<std::string, std::string>>(texts->second.begin(), texts->second.end());
}

void catalog_add_texts(TranslationCatalog& catalog, std::string_view locale,
                       const std::map<std::string, std::string>& texts) {
    auto slot = catalog.locales.find(locale);
    // The locale is entered even when texts is empty, and is then listed as available.
    if (slot == catalog.locales.end()) slot = catalog.locales.emplace(std::string(locale), decltype(slot->second){}).first;
    // A key already present gets the new text; keys absent from texts keep theirs.
    for (const auto& [key, text] : texts) slot->second.insert_or_assign(key, text);
}

TranslationCatalog init_translations() {
    TranslationCatalog catalog;
    catalog_add_texts(catalog, "en",
                      {
                          {"menu.close_workspace", "Close Workspace"},
                          {"menu.copy", "Copy"},
                          {"menu.new_tab", "New Tab"},
                          {"menu.open_in_file_manager", "Open in File Manager"},
                          {"menu.paste", "Paste"},
                          {"menu.split_horizontal", "Split Horizontally"},
                          {"menu.split_vertical", "Split Vertically"},
                      });
    catalog_add_texts(catalog, "zh-CN",
                      {
                          {"menu.close_workspace", "关闭工作区"},
                          {"menu.copy", "复制"},
                          {"menu.new_tab", "新建标签页"},
                          {"menu.open_in_file_manager", "在文件管理器中打开"},
                          {"menu.paste", "粘贴"},
                          {"menu.split_horizontal", "横向分屏"},
                          {"menu.split_vertical", "纵向分屏"},
                      });
    return catalog;
}

std::optional<std::string_view> backend_translate(std::string_view locale, std::string_view key) {
    // A function-local static is initialised once; concurrent first callers
    // wait for it. Leaked on purpose so views stay valid until exit.
    static const TranslationCatalog* const catalog = new TranslationCatalog(init_translations());
    return catalog_translate(*catalog, locale, key);
}

// "zh-Hant-TW" is tried whole, then as "zh-Hant", "zh" and finally "en". Shortening only removes
// parts, so "zh" does not find the "zh-CN" texts. None means that English lacks the key too.
std::optional<std::string_view> translate_with_fallback(std::string_view locale, std::string_view key) {
    if (auto text = backend_translate(locale, key)) return text;
    std::string_view current = locale;
    for (;;) {
        const std::size_t dash = current.rfind('-');
        if (dash == std::string_view::npos) break;
        // A trailing "-x" only introduces a private part and means nothing alone, so it goes as
        // well: "zh-CN-x-a" is cut to "zh-CN-x" and then to "zh-CN". Each round shortens the tag,
        // so the loop ends.
        std::string_view part = current.substr(0, dash);
        while (part.ends_with("-x")) part.remove_suffix(2);
        if (auto text = backend_translate(part, key)) return text;
        current = part;
    }
    return backend_translate("en", key);
}

}  // namespace brisko
