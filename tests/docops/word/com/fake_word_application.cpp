// The fake's Application and Documents: the documents Word has open (the
// active one last), opening them, and quitting.
#include "fake_word_objects.h"

namespace fake {

// Word::Impl::open adds a document at the end of windows, which makes it the active one. The
// documents list owns it for the life of the fake; windows holds only the pointer and its
// automation object, so closing can drop the window while older objects still point at a valid
// Document.
Object* Word::Impl::open(const std::string& full_name, bool users)
{
    documents.push_back(std::make_unique<Document>());
    Document* d = documents.back().get();
    d->full_name = full_name;
    d->users = users;
    // The name has to be set first, because load finds both the layout and the file by full_name.
    load(*d);
    Object* object = make("Document", "Document[" + file_name(full_name) + "]", d);
    windows.emplace_back(d, object);
    if (users && this->windows_shown)
        word_window(file_name(full_name) + " - Word", true);
    return object;
}

Answer Request::application()
{
    // A left out SaveChanges counts as -2. With -2 nothing is written, and closing waits for the
    // second loop, so a refused Quit leaves each document as it was.
    if (is(L"Quit")) {
        // Word ends: its documents closed as SaveChanges says.
        const long save = as_number(args.at(0), -2);
        for (const auto& [d, object] : world.windows) {
            if (!d->saved && save == -2)
                return Answer::refused(would_prompt, "Word would ask whether to save the changes.");
            if (!d->saved && save == -1)
                world.write(*d);
        }
        // Documents are only marked closed here. Their objects stay, and a later call on one is
        // refused by Request::answer as deleted.
        for (const auto& [d, object] : world.windows) {
            d->open = false;
            d->closed_with.push_back(save);
        }
        world.windows.clear();
        ++world.quits;
        return Answer::none();
    }
    if (is(L"Caption")) {
        // The title of Word's application window.
        if (kind == Kind::get)
            return text(world.caption);
        const auto caption = as_text(value());
        if (!caption)
            return Answer::refused(would_prompt, "Caption takes a text.");
        world.caption = *caption;
        if (world.main_window)
            SetWindowTextW(world.main_window, wide(world.caption).c_str());
    }
    // A put of Caption also comes through here after the title is changed, so it is kept among the
    // properties like the others.
    if (kind == Kind::put) {
        world.application_properties[utf8(m)] = show(*value());
        return Answer::none();
    }
    if (is(L"Visible")) {
        // A Word its user works in shows.
        for (const auto& [d, object] : world.windows)
            if (d->users)
                return flag(true);
        // The comparison relies on the text that show gives a Boolean, stored by the put above.
        return flag(world.application_properties["Visible"] == "BOOL true");
    }
    if (is(L"Documents"))
        return child("Documents", "Documents", nullptr);
    if (is(L"ActiveDocument") || is(L"Selection")) {
        if (world.windows.empty())
            return Answer::refused(no_document_open, "This command is not available because no document is open.");
        if (is(L"ActiveDocument"))
            return give(world.windows.back().second);
        return child("Selection", "Selection", world.active());
    }
    // Gets of the remaining properties, such as DisplayAlerts, read 0 whatever was put.
    return number(0);
}

Answer Request::documents()
{
    if (is(L"Count"))
        return number(static_cast<long>(world.windows.size()));
    if (is(L"Item")) {
        const long n = as_number(args.at(0), 0);
        if (n < 1 || n > static_cast<long>(world.windows.size()))
            return no_member();
        // Item counts from 1, so Item(1) is windows[0] and Item(Count) the active document.
        // Opening a file again moves it to the end and so shifts these numbers.
        return give(world.windows[static_cast<size_t>(n - 1)].second);
    }
    // Open: Word hands back the same Document for a file it has open, as
    // it is (changed or not); Revert:=True reads its file again first.
    const auto file = as_text(args.at(0));
    if (!file)
        return Answer::refused(would_prompt, "Open needs a FileName text.");
    // Index 6 is the place of Revert in Open's parameter list in members().
    const bool revert = as_number(args.at(6), 0) != 0;
    for (auto it = world.windows.begin(); it != world.windows.end(); ++it) {
        if (it->first->full_name == *file) {
            // The entry is copied before erase, which invalidates the iterator; pushing it back at
            // the end makes the document active.
            const auto open = *it;
            world.windows.erase(it);
            world.windows.push_back(open);
            if (revert) {
                // Loading again drops unsaved content and marks the document saved.
                world.load(*open.first);
                ++open.first->reverts;
            }
            return give(open.second);
        }
    }
    return give(world.open(*file, false));
}

} // namespace fake
