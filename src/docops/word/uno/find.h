// Word's find and replace texts translated into the regular expressions of
// LibreOffice's search (ICU syntax; "&" and "$n" in the replacement). Only what
// the jobs use is understood; anything else is refused with word::Error, so
// that a search never does something other than what Word would.
#pragma once

#include <string>

namespace quno {

struct SearchPattern {
    std::string find;    // ICU regular expression
    std::string replace; // LibreOffice replacement ("&" the match, "$1" a group)
};

// Without wildcards: literal text, "^$" any Latin letter; in the replacement
// literal text and "^&" the text found. With wildcards: literal characters
// (also "\x" for a special x), groups "( )", classes "[...]" and negated
// classes "[!...]" (which also match at a paragraph's start or end, as Word's
// paragraph mark is a character outside any such class); in the replacement
// "\1".."\9" and "^&". Throws word::Error (empty path) for anything else.
SearchPattern translate_search(const std::string& find, const std::string& replace, bool wildcards);

} // namespace quno
