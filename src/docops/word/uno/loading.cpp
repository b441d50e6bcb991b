#include "docops/word/uno/loading.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/output.h"
#include "docops/word/uno/renewal.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XModel3.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <cppuhelper/implbase1.hxx>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace word::uno {

namespace {

class Handler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    Handler(std::shared_ptr<LoadQuestions> asked, bool approve) : asked_(std::move(asked)), approve_(approve) {}

    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override
    {
        note(request->getRequest());
        const auto continuations = request->getContinuations();
        if (approve_)
            for (const auto& c : continuations)
                if (Reference<css::task::XInteractionApprove> yes(c, UNO_QUERY); yes.is()) {
                    yes->select();
                    return;
                }
        for (const auto& c : continuations)
            if (Reference<css::task::XInteractionAbort> abort(c, UNO_QUERY); abort.is()) {
                abort->select();
                return;
            }
        // No abort offered (a repair offer has only "yes" and "no"):
        // selecting nothing is the answer "no".
    }

private:
    void note(const Any& request)
    {
        if (request.isExtractableTo(cppu::UnoType<css::task::PasswordRequest>::get()))
            asked_->password = true;
        else if (request.isExtractableTo(cppu::UnoType<css::document::BrokenPackageRequest>::get()))
            asked_->broken = true;
        css::task::ErrorCodeRequest error;
        if (request >>= error)
            asked_->error_class = office_error_class(static_cast<sal_uInt32>(error.ErrCode));
    }

    std::shared_ptr<LoadQuestions> asked_;
    bool approve_;
};

// Throws word::Error(shown, reason) unless `file` (absolute) is a non-empty
// regular file this process can read.
void check_loadable(const fs::path& shown, const fs::path& file)
{
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found)
        throw word::Error(shown, "not found: no such file");
    if (ec)
        throw word::Error(shown, errno_reason(ec.value(), "the file cannot be reached"));
    // A FIFO or a device would never end the load.
    if (!fs::is_regular_file(status))
        throw word::Error(shown, fs::is_directory(status) ? "not a Word document: it is a folder"
                                                          : "not a Word document: not a regular file");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw word::Error(shown, errno_reason(errno, "the file cannot be read"));
    ::close(fd);
    if (fs::file_size(file, ec) == 0)
        throw word::Error(shown, "not a Word document: the file is empty");
}

// The load's arguments under the Application's defences: hidden, macros
// never executed, links not updated, questions answered by its handler.
Sequence<css::beans::PropertyValue> load_arguments(Core& core)
{
    using Macros = OpenDefences::Macros;
    using Questions = OpenDefences::Questions;
    const OpenDefences& d = core.opening.defences;
    const sal_Int16 macros = d.macros == Macros::never ? css::document::MacroExecMode::NEVER_EXECUTE
                             : d.macros == Macros::ask ? css::document::MacroExecMode::ALWAYS_EXECUTE
                                                       : css::document::MacroExecMode::ALWAYS_EXECUTE_NO_WARN;
    std::vector props{
        prop("Hidden", Any(d.hidden)),
        prop("MacroExecutionMode", Any(macros)),
        prop("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
    };
    if (d.questions == Questions::abort)
        props.push_back(prop("InteractionHandler", Any(core.opening.handler)));
    else if (d.questions == Questions::approve)
        props.push_back(prop("InteractionHandler", Any(make_handler(core.opening.asked, true))));
    return seq(props);
}

// The reason for a load that gave no document: from what the handler was
// asked, else from the office's own message (empty when it said nothing).
std::string load_failure(const LoadQuestions& asked, const std::string& office_message)
{
    if (asked.password)
        return "password-protected: it opens only with its password";
    if (asked.broken)
        return "damaged: the file is broken (not repaired)";
    if (const std::string why = office_class_reason(asked.error_class); !why.empty())
        return why;
    if (!office_message.empty())
        return "not a Word document: the office does not know its format (" + office_message + ")";
    return "damaged: the office could not load it";
}

} // namespace

Reference<css::task::XInteractionHandler> make_handler(std::shared_ptr<LoadQuestions> asked, bool approve)
{
    return new Handler(std::move(asked), approve);
}

bool writable_word_filter(const OUString& f)
{
    return f == "MS Word 2007 XML" || f == "MS Word 97" || f == "Office Open XML Text" ||
           f == "MS Word 2007 XML Template" || f == "MS Word 97 Vorlage" || f == "MS Word 2007 XML VBA";
}

bool word_filter(const OUString& f)
{
    return writable_word_filter(f) || f == "MS Word 95" || f == "MS Word 95 Vorlage" || f == "MS WinWord 6.0" ||
           f == "MS Word 6.0 Vorlage";
}

std::shared_ptr<word::Document> DocumentsImpl::Open(const fs::path& FileName)
{
    serve(*core_, FileName, true);
    std::error_code ec;
    const fs::path path = fs::absolute(FileName, ec);
    check_loadable(FileName, path);
    auto doc = std::make_shared<DocImpl>(core_, FileName);
    doc->file.path = path;
    load(*doc);
    auto& docs = core_->docs;
    docs.erase(std::remove_if(docs.begin(), docs.end(), [](const auto& w) { return w.expired(); }), docs.end());
    docs.push_back(doc);
    return doc;
}

void load(DocImpl& doc)
{
    Core& core = *doc.core;
    const OUString url = file_url(doc.file.path);
    std::error_code ec;
    doc.file.written = fs::last_write_time(doc.file.path, ec);
    doc.file.size = fs::file_size(doc.file.path, ec);
    doc.generation = core.generation;
    ++core.renewal.loads;
    doc.open = false;
    engine_call(core, doc.path, doc.generation, [&] {
        core.opening.asked->clear();
        Reference<css::lang::XComponent> component;
        try {
            component = core.office->desktop()->loadComponentFromURL(url, "_blank", 0, load_arguments(core));
        } catch (const css::lang::IllegalArgumentException& e) {
            // The type detection found no format (or was aborted at a question).
            throw word::Error(doc.path, load_failure(*core.opening.asked, utf8(e.Message)));
        }
        if (!component.is())
            throw word::Error(doc.path, load_failure(*core.opening.asked, {}));
        doc.component = component;
        // Only the filter of the media descriptor (a Word filter loads
        // nothing but a text document).
        Reference<css::frame::XModel3> model(component, UNO_QUERY);
        const OUString filter_arg("FilterName");
        if (model.is())
            for (const auto& arg : model->getArgs2(Sequence<OUString>(&filter_arg, 1)))
                if (arg.Name == filter_arg)
                    arg.Value >>= doc.file.filter;
        if (core.opening.defences.word_formats_only && !word_filter(doc.file.filter)) {
            const std::string reason = "not a Word document: it loads as \"" + utf8(doc.file.filter) + "\"";
            doc.open = true;
            doc.close_component();
            throw word::Error(doc.path, reason);
        }
        doc.open = true;
    });
}

} // namespace word::uno
