// The Find object of the Selection: Word's find and replace over a document's
// main text (wildcards.h translates the find and replacement texts).
#pragma once

#include "docops/word/word.h"

#include <functional>
#include <memory>
#include <utility>

namespace word::uno {

struct DocImpl;
struct MainSearch;

// What the searches keep of a document: what the passes over its main text
// found of it, let go with the view formatting holds (formatting.h), and
// what the last pass changed for its own purpose (the mark of the searches)
// and is undone before the next call reaches the document, unless the next
// call is a pass that takes it over.
struct SearchState {
    std::shared_ptr<MainSearch> main;
    std::function<void()> restore;

    void run_restore()
    {
        if (restore) {
            auto r = std::move(restore);
            restore = nullptr;
            r();
        }
    }
};

// The Find of the document `doc` gives at each call (the selected one).
std::unique_ptr<word::Find> make_find(std::function<std::shared_ptr<DocImpl>()> doc);

} // namespace word::uno
