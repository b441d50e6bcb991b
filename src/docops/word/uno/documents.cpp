// A document: its handle's life, export to PDF and the write on Close.
#include "docops/word/uno/core.h"

#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace quno {

DocImpl::DocImpl(std::shared_ptr<Core> c, fs::path p)
    : core(std::move(c)), path(std::move(p)), page_setup(make_page_setup(*this)),
      sections_impl(make_sections(*this))
{
}

DocImpl::~DocImpl()
{
    // A handle dropped without Close(): the document is closed unsaved.
    if (open && core && !core->ended && core->gone.empty()) {
        try {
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
    return *page_setup;
}

void DocImpl::Select()
{
    call([&] {
        core->sel_doc = shared_from_this();
        core->sel_range.clear();
        core->has_selection = true;
    });
}

word::Sections& DocImpl::Sections()
{
    call([] {});
    return *sections_impl;
}

// Export only: the document's own file, URL and modified state stay as they were.
void DocImpl::SaveAs(const fs::path& target, int FileFormat)
{
    if (FileFormat != 17)
        throw word::Error(path, "file format " + std::to_string(FileFormat) + " is not supported (only 17, PDF)");
    call_unchanged([&] {
        const fs::path out = fs::absolute(target);
        // The export may set the office's modified flag; a document that was
        // unchanged before stays unchanged (an untouched one is anyway).
        Reference<css::util::XModifiable> modifiable;
        bool was_modified = false;
        if (touched) {
            modifiable.set(component, UNO_QUERY_THROW);
            was_modified = modifiable->isModified();
        }
        Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
        storable->storeToURL(file_url(out), seq(std::vector{prop("FilterName", Any(OUString("writer_pdf_Export"))),
                                                            prop("Overwrite", Any(true))}));
        if (modifiable.is() && !was_modified)
            modifiable->setModified(false);
    });
}

namespace {

std::string temp_suffix()
{
    std::random_device rd;
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 12; ++i)
        s += digits[rd() % 36];
    return s;
}

} // namespace

// Written only when changed, in the loaded format, through a temporary file
// beside the original that is renamed over it. On failure the original stays,
// the temporary file is removed and the document stays open.
void DocImpl::Close()
{
    call_unchanged([&] {
        if (touched && modified()) {
            if (!writable_word_filter(filter))
                throw word::Error(path, "the engine cannot write the format \"" + utf8(filter) + "\" back");
            std::error_code ec;
            fs::path real = fs::canonical(path, ec);
            if (ec)
                throw word::Error(path, "the document's file is gone: " + ec.message());
            const fs::path temp = real.parent_path() / (".~quorvel-" + temp_suffix() + ".tmp");
            struct stat original {};
            const bool have_mode = ::stat(real.c_str(), &original) == 0;
            try {
                Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
                storable->storeToURL(file_url(temp), seq(std::vector{prop("FilterName", Any(filter)),
                                                                     prop("Overwrite", Any(true))}));
            } catch (...) {
                fs::remove(temp, ec);
                throw;
            }
            if (have_mode)
                ::chmod(temp.c_str(), original.st_mode & 07777);
            // On disk before it replaces the original, so that not even a
            // system crash leaves an empty or half-written document.
            if (const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
            if (std::rename(temp.c_str(), real.c_str()) != 0) {
                const std::string reason = std::string("cannot replace the file: ") + std::strerror(errno);
                fs::remove(temp, ec);
                throw word::Error(path, reason);
            }
        }
        close_component();
    });
}

} // namespace quno
