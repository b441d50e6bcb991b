#include "docops/word/uno/document.h"

#include "docops/word/uno/headers.h"
#include "docops/word/uno/loading.h"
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

// Export only: the document's own file, URL and modified state stay as they
// were. The PDF is made in staging and takes its name only when complete.
void DocImpl::SaveAs(const fs::path& target, int FileFormat)
{
    if (FileFormat != word::wdFormatPDF)
        throw word::Error(path, "file format " + std::to_string(FileFormat) + " is not supported (only 17, PDF)");
    call_unchanged([&] {
        std::error_code ec;
        fs::path out = fs::absolute(target);
        // An existing link keeps pointing at the PDF it names.
        if (fs::is_symlink(fs::symlink_status(out, ec)))
            if (fs::path real = fs::canonical(out, ec); !ec)
                out = real;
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
        const fs::path staged = store_staged(*this, "writer_pdf_Export", ".pdf", what);
        if (modifiable.is() && !was_modified)
            modifiable->setModified(false);
        place(staged, out, nullptr, path, what);
    });
}

// Written only when changed, in the loaded format, and only where nothing
// forbids it (another person's lock, write protection, permissions): made in
// staging, then moved over the original. On failure the original stays as it
// was and the document stays open.
void DocImpl::Close()
{
    if (close_set_aside())
        return;
    call_unchanged([&] {
        if (touched && modified()) {
            if (!writable_word_filter(file.filter))
                throw word::Error(path, "the engine cannot write the format \"" + utf8(file.filter) + "\" back");
            std::error_code ec;
            const fs::path real = fs::canonical(path, ec);
            if (ec)
                throw word::Error(path, "not found: the document's file is gone (" + ec.message() + ")");
            if (std::string why = write_protection(*this, real); !why.empty())
                throw word::Error(path, why);
            struct stat original {};
            const bool have_mode = ::stat(real.c_str(), &original) == 0;
            const std::string what = "the document was not written";
            const fs::path staged = store_staged(*this, file.filter, real.extension().string(), what);
            place(staged, real, have_mode ? &original : nullptr, path, what);
        }
        close_component();
    });
}

bool DocImpl::IsOpen()
{
    return open && aside.unusable.empty() && (aside.parked ? !core->ended : core->serves(generation));
}

} // namespace word::uno
