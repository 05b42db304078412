#pragma once
// Text with a realistic mix of combining marks, shared by the benches:
// words of decomposed accented Latin (as from NFD file names and text),
// Vietnamese, Greek, Devanagari, Thai, and emoji with skin tones, ZWJ
// sequences, flags and keycaps, in an order that changes from line to line
// so that the marks come in ever new neighbours rather than as one
// repeated phrase.

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline const std::vector<std::string>& unicode_mix_words() {
    static const std::vector<std::string> words = [] {
        const char* const sentences[] = {
            "Le cœur déçu mais l'âme plutôt naïve, Louÿs rêva de crapaüter en canoë au delà des îles.",
            "Falsches Üben von Xylophonmusik quält jeden größeren Zwerg; Grüße aus Köln und Zürich.",
            "El pingüino Wenceslao hizo kilómetros bajo exhaustiva lluvia y frío, añoraba a su cachorro.",
            "Luís argüia à Júlia que «brações, fé, chá, óxido, pôr, zângão» eram palavras do português.",
            "Příliš žluťoučký kůň úpěl ďábelské ódy; Pchnąć w tę łódź jeża lub ośm skrzyń fig.",
            "Înjurând pițigăiat, zoofobul comandă vexat whisky și tequila în București.",
            "Tiếng Việt là ngôn ngữ của người Việt và là ngôn ngữ chính thức tại Việt Nam.",
            "Chữ Quốc ngữ dùng nhiều dấu thanh: ả, ẫ, ặ, ờ, ữ, ỵ, ố, ẩm thực Hà Nội và Huế.",
            "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία, ὅτι ἐν ἀρχῇ ἦν ὁ λόγος.",
            "हिन्दी विश्व की एक प्रमुख भाषा है और भारत की राजभाषा है।",
            "संस्कृत, मराठी और नेपाली भी देवनागरी लिपि में लिखी जाती हैं।",
            "ภาษาไทยมีวรรณยุกต์และสระที่ซ้อนกัน เช่น น้ำ ที่ ผู้ใหญ่",
            "👍🏽 👋🏿 🙌🏻 👩🏽‍💻 👨‍👩‍👧‍👦 🏳️‍🌈 ❤️ 🇩🇪 🇻🇳 1️⃣ 🧑🏾‍🚀 👩‍❤️‍👨 ✌🏼",
        };
        std::vector<std::string> out;
        for (const char* sentence : sentences) {
            char* nfd = reinterpret_cast<char*>(utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(sentence)));
            std::string text = nfd ? nfd : sentence;
            std::free(nfd);
            std::size_t at = 0;
            while (at < text.size()) {
                std::size_t end = text.find(' ', at);
                if (end == std::string::npos) end = text.size();
                if (end > at) out.push_back(text.substr(at, end - at));
                at = end + 1;
            }
        }
        return out;
    }();
    return words;
}

// Line i: its number and 8 to 14 of the words, then CR LF.
inline std::string unicode_mix_line(int i) {
    const std::vector<std::string>& words = unicode_mix_words();
    std::uint32_t seed = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
    std::string line = std::to_string(i) + " ";
    const int count = 8 + i % 7;
    for (int w = 0; w < count; ++w) {
        seed = seed * 1664525u + 1013904223u;
        line += words[(seed >> 8) % words.size()];
        line += ' ';
    }
    return line + "\r\n";
}
