// The handles the COM backend gives out, over Word's objects as Nodes of one
// Instance: what they share, and how they are made. Internal to the COM
// backend. Handles live on the caller's thread; everything they do with Word
// runs on the instance's thread (Node::run), one bounded task per call.
#pragma once

#include "docops/word/com/files.h"
#include "docops/word/com/instance.h"
#include "docops/word/word.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace word::com {

using Path = std::filesystem::path;

// Yields the node a call is made on, when the call is made (the Selection's
// node depends on the document selected last).
using Source = std::function<Node()>;
Source fixed(Node node);
Source child_of(Source parent, const wchar_t* member);

class Registry;

// What every handle of one document shares. `path` may be read anywhere; the
// rest only on the instance's thread.
struct DocumentState {
    explicit DocumentState(Path opened) : path(std::move(opened)) {}
    const Path path;                // as opened; names the document in errors
    Kept object;                    // Word's Document; let go when closed
    const void* identity = nullptr; // its IUnknown, for telling documents apart
    // Its file as Word opened it (none when it could not be read): written
    // back, or exported, only while it is still that file.
    std::optional<FileStamp> file;
    std::atomic<bool> closed = false;
    std::weak_ptr<Registry> registry;
    // Word tracked changes in it when it was opened: tracking is off while
    // the jobs change it, and on again when it is closed.
    bool tracking_paused = false;
};
using State = std::shared_ptr<DocumentState>;

Where document_path(const State& state);
// The path as Word is given it: absolute, resolved against this program's
// current folder, since Word runs in a process of its own with a current
// folder of its own. Nothing else of it changes, and the disk is not read.
Path for_word(const Path& path);
// Throws word::Error when the document is closed.
void check_open(const DocumentState& state);
// The node of the document itself.
Node document_node(const std::shared_ptr<Instance>& instance, const State& state);
// A node over an object of the document, kept as Word gave it: usable while
// the document is open. On the instance's thread.
Node held(const Node& from, const State& state, std::string name, Dispatch object);

// Where a header or footer range was taken from.
struct Origin {
    Node header_footer; // its HeaderFooter
    Node section;       // the Section of that HeaderFooter
};

// The backend's own clipboard: the range copied last, in its document.
struct Clip {
    std::optional<Node> range;
    std::optional<Origin> origin;
    std::weak_ptr<DocumentState> state;
};

class ComDocument;

// The documents of ours that one instance holds open, in the order they were
// opened, and which of them holds the Selection. Used on the instance's
// thread; the paths may be asked for anywhere.
class Registry {
public:
    explicit Registry(Node application) : application_(std::move(application)) {}
    const Node& application() const { return application_; }

    // The handle of an open document of ours that is Word's object `identity`.
    std::shared_ptr<ComDocument> find(const void* identity);
    // Makes a handle for a document Word has just opened for us.
    std::shared_ptr<ComDocument> add(Dispatch document, const Path& path, const std::shared_ptr<Registry>& self);
    // The document is the most recent again: Word made it the active one.
    void activate(const State& state);
    // The document holds the Selection.
    void select(const State& state);
    // Forgets a closed document.
    void closed(const State& state);

    // The open document of ours opened last, or none.
    std::shared_ptr<ComDocument> active();
    // The open document of ours selected (or opened) last, or none.
    std::shared_ptr<ComDocument> selected();
    // Every open document of ours, oldest first.
    std::vector<State> open_documents();
    Path selected_path();

    Clip clip;

private:
    struct Entry {
        State state;
        std::weak_ptr<ComDocument> handle;
    };
    std::shared_ptr<ComDocument> handle(Entry& entry);

    Node application_;
    std::mutex lock_;
    std::vector<Entry> entries_; // the active one last
    std::weak_ptr<DocumentState> selected_;
};

// The handle of one document.
class ComDocument final : public word::Document {
public:
    ComDocument(const std::shared_ptr<Instance>& instance, State state);
    const State& state() const { return state_; }
    const Node& node() const { return node_; }

    word::PageSetup& PageSetup() override { return *page_setup_; }
    void Select() override;
    std::shared_ptr<word::Paragraph> Paragraphs(int n) override;
    word::Sections& Sections() override { return *sections_; }
    void SaveAs(const std::filesystem::path& path, int FileFormat) override;
    void Close() override;
    bool IsOpen() override;

private:
    State state_;
    Node node_;
    std::unique_ptr<word::PageSetup> page_setup_;
    std::unique_ptr<word::Sections> sections_;
};

// Documents.Open through `registry`'s Word (on its instance's thread): a
// document of ours left open and changed (by a failed run) is read again from
// its file; one its user had open in that Word is refused.
std::shared_ptr<word::Document> open_document(const std::shared_ptr<Registry>& registry, const Path& FileName);
// As the program ends (on the instance's thread): our documents closed
// without saving; Word asked to quit unless it holds documents of its user's.
// Returns whether it stays running for them.
bool let_go(const std::shared_ptr<Registry>& registry);

// Character formatting over `source` (a Font object).
std::unique_ptr<word::Font> make_font(Source source);

// A range of a document; `origin` when it is the range of a header or footer.
std::shared_ptr<word::Range> make_range(State state, Node range, std::optional<Origin> origin);
std::shared_ptr<word::Paragraph> make_paragraph(State state, Node paragraph);

// The page setup of a document, over the document's node.
std::unique_ptr<word::PageSetup> make_page_setup(const Node& document);
std::unique_ptr<word::Sections> make_sections(State state, Node sections);

// Word's enumeration values and arguments the backend passes on its own account.
constexpr long wdDoNotSaveChanges = 0;
constexpr long wdSaveChanges = -1;
constexpr long wdOriginalDocumentFormat = 1;

} // namespace word::com
