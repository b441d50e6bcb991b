#include "docops/word/uno/document.h"

#include "docops/word/uno/headers.h"
#include "docops/word/uno/loading.h"
#include "docops/word/uno/mending.h"
#include "docops/word/uno/output.h"
#include "docops/word/uno/protection.h"
#include "docops/word/uno/page_setup.h"
#include "docops/word/uno/ranges.h"
#include "docops/word/uno/selection.h"

#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <sys/stat.h>

namespace word::uno {

DocImpl::DocImpl(std::shared_ptr<Core> c, fs::path p) : core(std::move(c)), path(std::move(p))
{
    pages.handle = make_page_setup(*this);
    sections.handle = make_sections(*this);
}

DocImpl::~DocImpl()
{
    // A handle dropped without Close(): the document is closed unsaved.
    if (in_serving_office()) {
        try {
            Office::Call call(*core->office);
            close_component();
        } catch (...) {
        }
    }
}

void DocImpl::close_component()
{
    open = false;
    Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
    try {
        if (closeable.is())
            closeable->close(true);
        else if (component.is())
            component->dispose();
    } catch (const css::util::CloseVetoException&) {
        component->dispose();
    }
    component.clear();
    text_doc.clear();
}

word::PageSetup& DocImpl::PageSetup()
{
    call([] {});
    return *pages.handle;
}

void DocImpl::Select()
{
    call([&] {
        core->selection.doc = shared_from_this();
        core->selection.range.clear();
        core->selection.made = true;
    });
}

std::shared_ptr<word::Paragraph> DocImpl::Paragraphs(int n)
{
    return call([&] { return paragraph(*this, n); });
}

word::Sections& DocImpl::Sections()
{
    call([] {});
    return *sections.handle;
}

namespace {

// Why the document's changes could not be written to its file now: a format
// the engine does not write, a file gone or changed since it was opened,
// another person's lock, write protection, permissions; empty when they could.
std::string write_back_refusal(DocImpl& doc, const std::string& what)
{
    if (!writable_word_filter(doc.file.filter)) {
        const std::string older = older_word_format(doc.file.filter);
        return "cannot be written back: this engine writes no document of " +
               (older.empty() ? "the format \"" + utf8(doc.file.filter) + "\""
                              : older + " (the office reads it as \"" + utf8(doc.file.filter) + "\")") +
               "; the file is as it was, and its PDF can be made";
    }
    if (!identity_of(doc.file.path))
        return "not found: the document's file is gone (" + what + ")";
    if (!doc.file.unchanged())
        return changed_since_opened(what);
    return write_protection(doc, doc.file.path);
}

} // namespace

// Export only: the document's own file, URL and modified state stay as they
// were. The PDF is made in staging and takes its name only when complete;
// it is written only from the file's content as it was opened (one changed
// since by another program is not what the PDF would show), and a document
// with changes gets it only when they could be written to its file: no PDF
// shows what could never be saved.
void DocImpl::SaveAs(const fs::path& target, int FileFormat)
{
    if (FileFormat != word::wdFormatPDF)
        throw word::Error(path, "file format " + std::to_string(FileFormat) + " is not supported (only 17, PDF)");
    call_unchanged([&] {
        const fs::path out = fs::absolute(target);
        const std::string what = "the PDF " + out.string() + " was not written";
        if (std::string why = write_refusal(out, what); !why.empty())
            throw word::Error(path, why);
        // The export may set the office's modified flag; a document that was
        // unchanged before stays unchanged (an untouched one is anyway).
        Reference<css::util::XModifiable> modifiable;
        bool was_modified = false;
        if (touched) {
            modifiable.set(component, UNO_QUERY_THROW);
            was_modified = modifiable->isModified();
        }
        if (was_modified) {
            if (std::string why = write_back_refusal(*this, "the document was not written"); !why.empty())
                throw word::Error(path, why + "; no PDF of changes that cannot be saved was written");
        } else if (!file.unchanged()) {
            throw word::Error(path, changed_since_opened(what));
        }
        const fs::path staged = store_staged(*this, "writer_pdf_Export", ".pdf", what);
        if (modifiable.is() && !was_modified)
            modifiable->setModified(false);
        if (!file.unchanged()) {
            std::error_code ec;
            fs::remove(staged, ec);
            throw word::Error(path, changed_since_opened(what));
        }
        place(staged, out, nullptr, path, what);
    });
}

// Written only when changed, in the loaded format, to the file it was loaded
// from while that is still the file as it was loaded, and only where nothing
// forbids it (another person's lock, write protection, permissions): made in
// staging, mended (mending.h), then moved over the original. On failure the original stays as it
// was and the document stays open.
void DocImpl::Close()
{
    if (close_set_aside())
        return;
    call_unchanged([&] {
        resume_tracking(*this);
        if (touched && modified()) {
            const std::string what = "the document was not written";
            if (std::string why = write_back_refusal(*this, what); !why.empty())
                throw word::Error(path, why);
            struct stat original {};
            const bool have_mode = ::stat(file.path.c_str(), &original) == 0;
            const bool package = package_filter(utf8(file.filter));
            fs::path staged;
            {
                const AbsoluteLinks absolute(*core, !package);
                staged = store_staged(*this, file.filter, file.path.extension().string(), what);
            }
            if (package) {
                try {
                    mend_package(staged, staged.parent_path(), file.path.parent_path(), path);
                } catch (...) {
                    clear_staging(*core);
                    throw;
                }
            }
            place(staged, file.path, have_mode ? &original : nullptr, path, what, &file.identity);
        }
        close_component();
    });
}

bool DocImpl::IsOpen()
{
    return open && aside.unusable.empty() && (aside.parked ? !core->ended : core->serves(generation));
}

} // namespace word::uno
