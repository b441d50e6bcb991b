// Header and footer content between documents. A story is copied, inside a
// private copy of its document, into a file of its own, which a paste
// inserts into the target story: formatting, fields (a page number stays a
// field), tables and pictures travel with it. The copy serves every story of
// its document while the document stays unchanged.
#pragma once

#include "docops/word/uno/headers.h"
#include "docops/word/uno/props.h"

#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XText.hpp>

#include <memory>

namespace word::uno {

struct DocImpl;

// A story's content written to a file of its own, ready to be inserted.
struct StoryFile {
    OUString url;
    bool starts_with_table = false;
};
class StoryFiles;

// The engine's clipboard, which Range.Copy fills and Range.Paste reads: a
// story (or none, where the section does not show it) and its file, or a
// body range.
struct Clipboard {
    std::weak_ptr<DocImpl> doc;
    bool empty = false;                                       // a story the section does not show
    Reference<css::text::XText> story;                        // a header or footer text
    StoryFile file;                                           // its content
    Reference<css::datatransfer::XTransferable> transferable; // a body range
    bool holds = false;
    // The copy of the last source document stories were taken from, kept
    // from one Copy to the next while that document stays unchanged.
    std::shared_ptr<StoryFiles> files;
};

// The file of a story of a document, made in the clipboard's copy of it.
StoryFile story_file(Clipboard& clipboard, DocImpl& source, const Story& story);
// Empties a text of a document: the shapes anchored in it, its tables,
// sections and text.
void clear_text(const Reference<css::lang::XComponent>& document, const Reference<css::text::XText>& text);
// Replaces the content of a text of a document with a story's file.
void insert_story(const Reference<css::lang::XComponent>& document, const Reference<css::text::XText>& text,
                  const StoryFile& file);

} // namespace word::uno
