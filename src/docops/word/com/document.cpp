// Documents: opening, the documents of ours an instance holds, exporting and
// closing one, and letting them go as the program ends.
#include "docops/word/com/objects.h"

#include <algorithm>

namespace word::com {

namespace {

constexpr long wdExportFormatPDF = 17;

// Given to every Open as the password to open and the password to modify: a
// protected document then fails to open (or opens read-only) instead of
// asking; an unprotected one ignores them.
constexpr wchar_t dummy_password[] = L"#no-password#"; // within the 15 characters of .doc passwords

const void* identity_of(IDispatch* object)
{
    return identity(object).get(); // stays valid while the object is held
}

// The stamp of the file a document was opened from, as Word has just read it.
std::optional<FileStamp> opened_file(const Path& file_name)
{
    std::error_code ec;
    const Path absolute = std::filesystem::absolute(file_name, ec);
    return ec ? std::nullopt : stamp_of(absolute);
}

// Whether another program changed the document's file since Word opened it
// (a file that could not be read then is not checked).
bool changed_since_opened(const DocumentState& state)
{
    return state.file && stamp_of(std::filesystem::absolute(state.path)) != state.file;
}

std::string changed_reason(const std::string& what)
{
    return "changed by another program since it was opened (" + what + ")";
}

const char* const read_only_reason = "Word holds the file read-only (another user has it open, or it has a "
                                     "password to modify): its changes cannot be written";

} // namespace

ComDocument::ComDocument(const std::shared_ptr<Instance>& instance, State state)
    : state_(std::move(state)), node_(document_node(instance, state_)), page_setup_(make_page_setup(node_)),
      sections_(make_sections(state_, node_.child(L"Sections")))
{
}

void ComDocument::Select()
{
    node_.run(L"Select", [node = node_, state = state_] {
        node.call(L"Select");
        if (auto registry = state->registry.lock())
            registry->select(state);
    });
}

std::shared_ptr<word::Paragraph> ComDocument::Paragraphs(int n)
{
    return node_.run(L"Paragraphs", [node = node_, state = state_, n] {
        const Dispatch paragraph = node.child(L"Paragraphs").item(n);
        return make_paragraph(state, held(node, state, "Paragraph", paragraph));
    });
}

// Exported, not saved as: SaveAs with FileFormat 17 would make the PDF the
// document's own file in Word (its FullName), and Close would then write the
// document's changes to the wrong place. The export updates fields, which
// clears Saved: a document that had no changes is marked as having none
// again, so that Close does not rewrite it. Before Word is asked, the
// program's own checks: no link, folder or device at the PDF's name; no PDF
// of a file another program changed since it was opened; and a document
// with changes gets its PDF only when Close could write them.
void ComDocument::SaveAs(const std::filesystem::path& path, int FileFormat)
{
    if (FileFormat != wdFormatPDF)
        node_.run(L"SaveAs", [state = state_, FileFormat] {
            check_open(*state);
            throw word::Error(state->path, "Document.SaveAs: FileFormat " + std::to_string(FileFormat) +
                                               " is not written; only 17 (PDF) is");
        });
    node_.run(L"ExportAsFixedFormat", [node = node_, state = state_, path] {
        std::error_code ec;
        const Path out = std::filesystem::absolute(path, ec);
        const std::string what = "the PDF " + narrow(out.wstring()) + " was not written";
        if (const std::string why = standing_refusal(out, what); !why.empty())
            throw word::Error(state->path, why);
        const bool saved = node.flag(L"Saved");
        if (!saved && node.flag(L"ReadOnly"))
            throw word::Error(state->path, std::string("Document.ExportAsFixedFormat: ") + read_only_reason +
                                               "; no PDF of changes that cannot be saved was written");
        if (changed_since_opened(*state))
            throw word::Error(state->path, changed_reason(what));
        node.call(L"ExportAsFixedFormat", {},
                  {{L"OutputFileName", Variant::text(for_word(path).wstring())},
                   {L"ExportFormat", Variant::number(wdExportFormatPDF)},
                   {L"OpenAfterExport", Variant::flag(false)}});
        if (saved && !node.flag(L"Saved"))
            node.put(L"Saved", Variant::flag(true));
    });
}

// Word writes the changes in the document's own format; a document that did
// not change is closed without being written. Tracking of changes, paused
// while the document was open, is on again in what is written. A changed document that Word
// holds read-only (open elsewhere, or protected by a password to modify) is
// refused here: Word would fall back to a Save As dialog. So is one whose
// file another program changed since Word opened it.
void ComDocument::Close()
{
    node_.run(L"Close", [node = node_, state = state_] {
        if (state->tracking_paused) {
            const bool unchanged = node.flag(L"Saved");
            node.put(L"TrackRevisions", Variant::flag(true));
            if (unchanged)
                node.put(L"Saved", Variant::flag(true));
        }
        const bool saved = node.flag(L"Saved");
        if (!saved && node.flag(L"ReadOnly"))
            throw word::Error(state->path, std::string("Document.Close: ") + read_only_reason);
        if (!saved && changed_since_opened(*state))
            throw word::Error(state->path, changed_reason("the document was not written"));
        node.call(L"Close", {},
                  {{L"SaveChanges", Variant::number(saved ? wdDoNotSaveChanges : wdSaveChanges)},
                   {L"OriginalFormat", Variant::number(wdOriginalDocumentFormat)}});
        if (auto registry = state->registry.lock())
            registry->closed(state);
        else
            state->closed = true;
    });
}

bool ComDocument::IsOpen() { return !state_->closed && node_.instance()->serving(); }

Where document_path(const State& state)
{
    return [state] { return state->path; };
}

Path for_word(const Path& path)
{
    if (path.empty() || path.is_absolute())
        return path;
    // The current folder (of the drive named, for "D:x") put in front, "."
    // and ".." resolved as Windows resolves them; the disk is not read.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return path;
        if (length < full.size()) {
            full.resize(length);
            return Path(full);
        }
        full.resize(length);
    }
}

void check_open(const DocumentState& state)
{
    if (state.closed)
        throw word::Error(state.path, "the document is closed");
}

Node document_node(const std::shared_ptr<Instance>& instance, const State& state)
{
    return Node(
        instance, "Document",
        [state] {
            check_open(*state);
            return state->object ? state->object->get() : Dispatch();
        },
        document_path(state));
}

Node held(const Node& from, const State& state, std::string name, Dispatch object)
{
    return keep_node(from.reporting(document_path(state)), std::move(name), std::move(object),
                     [state] { check_open(*state); });
}

std::shared_ptr<ComDocument> Registry::handle(Entry& entry)
{
    if (auto known = entry.handle.lock())
        return known;
    auto made = std::make_shared<ComDocument>(application_.instance(), entry.state);
    entry.handle = made;
    return made;
}

std::shared_ptr<ComDocument> Registry::find(const void* id)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& entry : entries_)
        if (id && entry.state->identity == id && !entry.state->closed)
            return handle(entry);
    return nullptr;
}

std::shared_ptr<ComDocument> Registry::add(Dispatch document, const Path& path, const std::shared_ptr<Registry>& self)
{
    auto state = std::make_shared<DocumentState>(path);
    state->identity = identity_of(document.get());
    state->file = opened_file(path);
    state->object = application_.instance()->keep(std::move(document));
    state->registry = self;
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back({state, {}});
    selected_ = state;
    return handle(entries_.back());
}

void Registry::activate(const State& state)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.state == state; });
    if (it != entries_.end())
        std::rotate(it, it + 1, entries_.end());
    selected_ = state;
}

void Registry::select(const State& state)
{
    std::lock_guard<std::mutex> guard(lock_);
    selected_ = state;
}

void Registry::closed(const State& state)
{
    Kept released;
    {
        std::lock_guard<std::mutex> guard(lock_);
        state->closed = true;
        state->identity = nullptr;
        released = std::move(state->object);
        std::erase_if(entries_, [&](const Entry& e) { return e.state == state; });
    }
}

std::shared_ptr<ComDocument> Registry::active()
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.empty() ? nullptr : handle(entries_.back());
}

std::shared_ptr<ComDocument> Registry::selected()
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto chosen = selected_.lock();
    for (auto& entry : entries_)
        if (entry.state == chosen)
            return handle(entry);
    return entries_.empty() ? nullptr : handle(entries_.back());
}

std::vector<State> Registry::open_documents()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<State> out;
    for (const auto& entry : entries_)
        out.push_back(entry.state);
    return out;
}

Path Registry::selected_path()
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto chosen = selected_.lock();
    for (const auto& entry : entries_)
        if (entry.state == chosen)
            return entry.state->path;
    return entries_.empty() ? Path() : entries_.back().state->path;
}

namespace {

// A document whose changes Word tracks: the jobs' own changes are no tracked
// changes (a reader who rejects every change sees the document as it was, the
// jobs' formatting and full stops applied), so tracking is off until Close.
// Switching it changes nothing the document shows: an unchanged document
// stays unchanged.
std::shared_ptr<ComDocument> pause_tracking(std::shared_ptr<ComDocument> document)
{
    const State& state = document->state();
    const Node& node = document->node();
    if (!state->tracking_paused && node.flag(L"TrackRevisions")) {
        const bool unchanged = node.flag(L"Saved");
        node.put(L"TrackRevisions", Variant::flag(false));
        if (unchanged)
            node.put(L"Saved", Variant::flag(true));
        state->tracking_paused = true;
    }
    return document;
}

} // namespace

std::shared_ptr<word::Document> open_document(const std::shared_ptr<Registry>& registry, const Path& FileName)
{
    const Node documents = registry->application().child(L"Documents").reporting([FileName] { return FileName; });
    // Revert: True discards the changes of a document Word already has open
    // and reads its file again; otherwise Word hands back the open copy.
    const auto open = [&](bool revert) {
        const Variant opened = documents.call(L"Open", {},
                                              {{L"FileName", Variant::text(for_word(FileName).wstring())},
                                               {L"ConfirmConversions", Variant::flag(false)},
                                               {L"ReadOnly", Variant::flag(false)},
                                               {L"AddToRecentFiles", Variant::flag(false)},
                                               {L"PasswordDocument", Variant::text(dummy_password)},
                                               {L"PasswordTemplate", Variant::text(dummy_password)},
                                               {L"Revert", Variant::flag(revert)},
                                               {L"WritePasswordDocument", Variant::text(dummy_password)},
                                               {L"WritePasswordTemplate", Variant::text(dummy_password)},
                                               // Visible: a document opened without a window has no Selection.
                                               // The application itself is hidden, so the window is never seen.
                                               {L"Visible", Variant::flag(true)},
                                               {L"OpenAndRepair", Variant::flag(false)},
                                               {L"NoEncodingDialog", Variant::flag(true)}});
        return documents.as_object(opened, L"Open");
    };

    const long before = documents.number(L"Count");
    Dispatch opened = open(false);
    if (auto known = registry->find(identity_of(opened.get()))) {
        const State state = known->state();
        const Node document(
            documents.instance(), "Document", [opened] { return opened; }, document_path(state));
        if (document.flag(L"Saved")) {
            registry->activate(state);
            return known;
        }
        // Our copy, left open and changed by a failed run: the file as it is on disk.
        Dispatch reread = open(true);
        if (identity_of(reread.get()) == state->identity) {
            state->file = opened_file(FileName);
            registry->activate(state);
            return known;
        }
        registry->closed(state);
        return pause_tracking(registry->add(std::move(reread), FileName, registry));
    }
    if (documents.number(L"Count") == before)
        throw word::Error(FileName, "Documents.Open: the document is open in this Word by its user; "
                                    "it is left alone");
    return pause_tracking(registry->add(std::move(opened), FileName, registry));
}

bool let_go(const std::shared_ptr<Registry>& registry)
{
    for (const State& state : registry->open_documents()) {
        try {
            document_node(registry->application().instance(), state)
                .call(L"Close", {},
                      {{L"SaveChanges", Variant::number(wdDoNotSaveChanges)},
                       {L"OriginalFormat", Variant::number(wdOriginalDocumentFormat)}});
        } catch (const word::Error&) {
            // Gone already, or refused: nothing else to do for it.
        }
        registry->closed(state);
    }
    registry->clip = {};
    const Node& application = registry->application();
    if (application.child(L"Documents").number(L"Count") > 0)
        return true;
    application.call(L"Quit", {}, {{L"SaveChanges", Variant::number(wdDoNotSaveChanges)}});
    return false;
}

} // namespace word::com
