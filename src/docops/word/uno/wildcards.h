// Word's find and replace texts translated into the regular expressions of
// LibreOffice's search (ICU syntax; "&" and "$n" in the replacement). Only what
// the jobs use is understood; anything else is refused with word::Error, so
// that a search never does something other than what Word would.
#pragma once

#include <string>

namespace word::uno {

struct SearchPattern {
    std::string find;       // ICU regular expression
    std::string replace;    // LibreOffice replacement ("&" the match, "$1" a group)
    bool same_text = false; // the replacement is the text found: only formatting changes
};

// Without wildcards: literal text, "^$" any Latin letter (found in runs of
// letters); in the replacement literal text and "^&" the text found. With
// wildcards: literal characters (also "\x" for a special x), groups "( )",
// classes "[...]" and negated classes "[!...]" (which also match at a
// paragraph's start or end, as Word's paragraph mark is a character outside
// any such class); in the replacement "\1".."\9" and "^&".
//
// What is replaced is only what changes: a group of one class or of literal
// characters that the replacement puts back where it stood, first or last,
// is matched as context around the match ("([!0-9])." replaced by "\1。" finds
// the stop alone, when no digit precedes it). Unlike Word's, where a match
// uses its characters up, such context may be a character of the match
// before it: in "a..5" that pass replaces both stops, Word's the first.
//
// Throws word::Error (empty path) for anything else.
SearchPattern translate_search(const std::string& find, const std::string& replace, bool wildcards);

} // namespace word::uno
