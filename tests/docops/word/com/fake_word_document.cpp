// The fake's Document, its Window, PageSetup, Paragraphs and Paragraph: what
// Word keeps of a document, and the files it reads and writes.
#include "fake_word_objects.h"

#include <algorithm>

namespace fake {

namespace {

// Sets exists to tell a missing file from an empty one, since both give an empty text. Sharing for
// writing lets the file be read while another handle has it open to write.
std::string read_file(const std::string& full_name, bool& exists)
{
    const std::wstring name = wide(full_name);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    exists = file != INVALID_HANDLE_VALUE;
    if (!exists)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so success alone would not end the
    // loop.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Writes the file if its folder exists (paths of the tests' imagined drives have none).
void write_file(const std::string& full_name, const std::string& bytes)
{
    const std::wstring name = wide(full_name);
    // CREATE_ALWAYS empties an existing file, so the bytes replace its content instead of adding
    // to it.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
}

} // namespace

// Takes what follows the last slash of either kind: "C:\docs\a.docx" gives "a.docx", and a name
// without a slash comes back whole.
std::string file_name(const std::string& full_name)
{
    const auto slash = full_name.find_last_of("\\/");
    return slash == std::string::npos ? full_name : full_name.substr(slash + 1);
}

// Sets the document up from the layout kept for its name and from its file. It serves both a first
// opening and a Revert, so it replaces content and layout but leaves the records of writes,
// exports and closings alone.
void Word::Impl::load(Document& d)
{
    const auto l = layouts.find(d.full_name);
    const Layout layout = l == layouts.end() ? Layout{} : l->second;
    d.sections = layout.sections;
    d.odd_and_even = layout.odd_and_even;
    d.stories = layout.stories;
    // There is one story for each section and never fewer than one: a layout of 3 sections with 1
    // story gets 2 default ones, and 0 sections still give 1. Page setup relies on this when it
    // reads index 0.
    d.stories.resize(static_cast<size_t>(std::max(layout.sections, 1)));
    d.fields = layout.fields;
    d.read_only = layout.read_only;
    // Also sets on_disk, which later decides whether write touches the disk.
    d.content = read_file(d.full_name, d.on_disk);
    d.saved = true;
}

// Each save is counted, but only a document whose file was found when it was loaded is really
// written.
void Word::Impl::write(Document& d)
{
    ++d.writes;
    d.saved = true;
    if (d.on_disk)
        write_file(d.full_name, d.content);
}

Answer Request::document()
{
    // Members that only lead to a child object are settled first; the rest have behaviour of their
    // own.
    if (auto led = lead({{L"PageSetup", "PageSetup"},
                         {L"Paragraphs", "Paragraphs"},
                         {L"Sections", "Sections"},
                         {L"ActiveWindow", "Window"},
                         {L"Content", "Range"}}))
        return *led;
    if (is(L"Saved")) {
        if (kind == Kind::put) {
            // Setting Saved changes the mark alone. With True, a changed document can then be
            // closed without a question and without being written.
            doc->saved = as_number(value(), 0) != 0;
            return Answer::none();
        }
        return flag(doc->saved);
    }
    if (is(L"ReadOnly"))
        return flag(doc->read_only);
    if (is(L"FullName"))
        return text(doc->full_name);
    if (is(L"Name"))
        return text(file_name(doc->full_name));
    if (is(L"Select"))
        return Answer::none();
    if (is(L"Save")) {
        world.write(*doc);
        return Answer::none();
    }
    if (is(L"ExportAsFixedFormat")) {
        const auto out = as_text(args.at(0));
        if (!out || as_number(args.at(1), -1) != 17)
            return Answer::refused(would_prompt, "ExportAsFixedFormat needs OutputFileName and ExportFormat 17.");
        // Exporting updates fields (page numbers, tables of contents).
        if (doc->fields)
            doc->saved = false;
        doc->exports.push_back(*out);
        write_file(*out, "%PDF " + doc->content);
        return Answer::none();
    }
    if (is(L"SaveAs") || is(L"SaveAs2")) {
        // As Word does: the document is now the file it was saved as.
        const auto out = as_text(args.at(0));
        if (!out)
            return Answer::refused(would_prompt, "Word would ask where to save.");
        // Format 17 is noted as an export, yet the document takes the new name in this case as
        // well.
        if (as_number(args.at(1), 0) == 17)
            doc->exports.push_back(*out);
        doc->full_name = *out;
        doc->saved = true;
        return Answer::none();
    }
    // Close. Without SaveChanges, Word would ask about a changed document.
    const long save = as_number(args.at(0), -2);
    // The value 0 passes both tests, so a changed document is closed and its changes are dropped.
    if (save == -2 && !doc->saved)
        return Answer::refused(would_prompt, "Word would ask whether to save the changes.");
    // A document without changes is not written, even with -1.
    if (save == -1 && !doc->saved) {
        if (doc->read_only) {
            // Word cannot write it: it shows Save As, and nobody answers.
            Answer a;
            // Invoke sees this and blocks; the document stays open and unsaved.
            a.hang = true;
            return a;
        }
        world.write(*doc);
    }
    doc->closed_with.push_back(save);
    doc->open = false;
    // Only the window entry goes, and the last one left becomes the active document. The Document
    // itself stays in documents, marked closed.
    std::erase_if(world.windows, [d = doc](const auto& w) { return w.first == d; });
    return Answer::none();
}

Answer Request::window()
{
    if (is(L"Selection"))
        return child("Selection", "Selection", doc);
    // A window reads as visible in any case, and a put of Visible is accepted without effect.
    return kind == Kind::get ? flag(true) : Answer::none();
}

Answer Request::page_setup()
{
    if (is(L"OddAndEvenPagesHeaderFooter")) {
        // A Long in Word: -1 true, 0 false, wdUndefined (9999999) from the
        // document's PageSetup where its sections differ. A section's
        // PageSetup reads and sets its own.
        constexpr long wdUndefined = 9999999;
        if (place.section >= 0) {
            // An empty value means that the section follows the document. If the document is false
            // and one section is set to true, that section reads -1 and the document's PageSetup
            // 9999999.
            auto& own = doc->stories.at(static_cast<size_t>(place.section)).odd_and_even;
            if (kind == Kind::get)
                return number(own.value_or(doc->odd_and_even) ? -1 : 0);
            own = as_number(value(), 0) != 0;
        } else if (kind == Kind::get) {
            for (const auto& s : doc->stories)
                if (s.odd_and_even && *s.odd_and_even != doc->odd_and_even)
                    return number(wdUndefined);
            return number(doc->odd_and_even ? -1 : 0);
        } else {
            doc->odd_and_even = as_number(value(), 0) != 0;
            // Dropping the sections' own values makes them all follow the document again, so it no
            // longer reads as undefined.
            for (auto& s : doc->stories)
                s.odd_and_even.reset();
        }
    } else if (is(L"DifferentFirstPageHeaderFooter")) {
        // A Long in Word: -1 true, 0 false. The document's PageSetup
        // reads the first section and sets every one.
        const size_t first = place.section < 0 ? 0 : static_cast<size_t>(place.section);
        if (kind == Kind::get)
            return number(doc->stories.at(first).different_first_page ? -1 : 0);
        for (size_t s = 0; s < doc->stories.size(); ++s)
            if (place.section < 0 || s == first)
                doc->stories[s].different_first_page = as_number(value(), 0) != 0;
    } else if (kind == Kind::get) {
        return number(0);
    }
    // Each get has returned by now, so only puts mark the document changed.
    changed(doc);
    return Answer::none();
}

Answer Request::paragraphs()
{
    if (is(L"Count"))
        return number(doc->paragraphs);
    if (is(L"Item")) {
        // A missing index becomes 0 and is refused like any other out of range.
        const long n = as_number(args.at(0), 0);
        if (n < 1 || n > doc->paragraphs)
            return no_member();
        // Made directly instead of through child, which would put a dot into the path; this gives
        // "Paragraphs(2)".
        return give(world.make("Paragraph", self.path() + "(" + std::to_string(n) + ")", doc));
    }
    changed(doc);
    return Answer::none();
}

Answer Request::paragraph() { return child("Range", "Range", doc); }

} // namespace fake
