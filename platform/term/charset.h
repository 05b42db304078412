#pragma once
// Character sets that ESC ( ) * + designate into G0-G3.

#include "term/term.h"

namespace term {

// ASCII code point under a designated set: DEC special graphics draws lines,
// the UK set has a pound sign for '#'.
char32_t map_charset(Term::Charset set, char32_t cp);
Term::Charset charset_from_final(char final);

}  // namespace term
