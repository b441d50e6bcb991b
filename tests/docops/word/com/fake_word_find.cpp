// The fake's Selection, Find and its Replacement.
#include "fake_word_objects.h"

namespace fake {

Answer Request::selection()
{
    if (auto led = lead({{L"Paragraphs", "Paragraphs"}, {L"Font", "Font"}, {L"Find", "Find"}, {L"Range", "Range"}}))
        return *led;
    changed(doc); // ClearFormatting
    return Answer::none();
}

Answer Request::find()
{
    // Made without a document, as is its Font, so the check for a closed document does not apply
    // to them.
    if (is(L"Replacement"))
        return child("Replacement", "Replacement", nullptr);
    if (is(L"Execute")) {
        // Index 10 is Replace in Execute's parameters. Only the value 2 marks the document
        // changed; each Execute answers true, with no text searched.
        if (as_number(args.at(10), 0) == 2)
            changed(doc);
        return flag(true);
    }
    return Answer::none(); // ClearFormatting
}

Answer Request::replacement()
{
    if (is(L"Font"))
        return child("Font", "Font", nullptr);
    return Answer::none();
}

} // namespace fake
