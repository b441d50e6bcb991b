// Opening a document (Documents.Open): what is checked before the load, the
// load's arguments under the Application's defences, the handler that
// answers the office's questions, the load itself, and the true reason of a
// load that failed.
#pragma once

#include "docops/word/uno/application.h"
#include "docops/word/uno/output.h"
#include "docops/word/uno/props.h"
#include "docops/word/word.h"

#include <com/sun/star/task/XInteractionHandler.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace word::uno {

struct Core;
struct DocImpl;

// What the office asked the engine's interaction handler during one load
// (written on the bridge's thread while the load call waits).
struct LoadQuestions {
    std::atomic<bool> password{false}; // a password to open the file
    std::atomic<bool> broken{false};   // whether to repair a broken file
    std::atomic<int> error_class{-1};  // the class of the last error it reported
    void clear()
    {
        password = false;
        broken = false;
        error_class = -1;
    }
};

// What opening keeps for the Application: the defences of Open, the handler
// of every load, and what it was asked during the last one.
struct Opening {
    OpenDefences defences;
    std::shared_ptr<LoadQuestions> asked = std::make_shared<LoadQuestions>();
    Reference<css::task::XInteractionHandler> handler;
};

// The file a document was loaded from: its real path (a document opened
// through a link is the file the link led to when it was opened), its
// identity when it was loaded, and the filter the office loaded it with. The
// document is written back to that file only while it is still that file.
struct LoadedFile {
    fs::path path;
    FileIdentity identity;
    OUString filter;
    // Whether the file at path is still the one loaded.
    bool unchanged() const { return identity_of(path) == identity; }
};

// The Documents collection: Open checks the file, makes the office ready
// (renewal.h) and loads the file as a new document, the ActiveDocument.
class DocumentsImpl : public word::Documents {
public:
    explicit DocumentsImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<word::Document> Open(const fs::path& FileName) override;

private:
    std::shared_ptr<Core> core_;
};

// Loads doc.file.path into the office that serves now, as Open does: hidden,
// macros off, every question answered no, and only after the office's type
// detection found a Word format in it (a page or a document of another kind
// would fetch what it links to while it loads). Throws word::Error with the
// true reason; a file that loads with a filter that is no Word filter is
// closed at once and refused, and so is one changed by another program while
// it was loaded.
void load(DocImpl& doc);

// The handler of every load: it answers each question of the office with
// "abort" (a password prompt, a repair offer, an error report) and notes in
// `asked` what the question was. With `approve` (for tests only) it takes
// the approving answer where there is one.
Reference<css::task::XInteractionHandler> make_handler(std::shared_ptr<LoadQuestions> asked, bool approve = false);

// Word filters the engine writes back in the same format. Word 6/95 documents
// and earlier ones (Word for Windows 1 and 2, Word 5) load (and export to
// PDF) but cannot be written back: the office writes none of these formats,
// and writing such a document as another format would change the file's
// kind behind its user's back.
bool writable_word_filter(const OUString& f);
bool word_filter(const OUString& f);
// The name of such an older format ("Word 6.0/95"); empty for other filters.
std::string older_word_format(const OUString& f);

} // namespace word::uno
