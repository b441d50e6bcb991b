#include "docops/word/uno/loading.h"

#include "docops/word/file_kind.h"
#include "docops/word/uno/document.h"
#include "docops/word/uno/output.h"
#include "docops/word/uno/renewal.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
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
#include <cstring>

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
    if (const std::string kind = word::plain_kind(file); !kind.empty())
        throw word::Error(shown, "not a Word document: it is " + kind);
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

// Whether a file begins as the containers of Word's formats do: an OLE
// compound file (.doc) or a zip package (.docx).
bool word_container(const fs::path& file)
{
    char head[8] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return (n >= 8 && std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) ||
           (n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0);
}

// The load's arguments for a file in which the office's type detection finds
// a Word format by its content, as the load would, but reading nothing the
// file links to: the detection's own media descriptor (with the stream it
// read, so that the load reads what was detected) and the filter named in it.
// Throws word::Error(shown, reason) for a file of another format or of none.
Sequence<css::beans::PropertyValue> detected_word_load(Core& core, const fs::path& file, const fs::path& shown)
{
    const OUString url = file_url(file);
    const auto& context = core.office->context();
    Reference<css::document::XTypeDetection> detection(
        context->getServiceManager()->createInstanceWithContext("com.sun.star.document.TypeDetection", context),
        UNO_QUERY_THROW);
    std::vector<css::beans::PropertyValue> arguments{prop("URL", Any(url))};
    for (const auto& argument : load_arguments(core))
        arguments.push_back(argument);
    Sequence<css::beans::PropertyValue> descriptor = seq(arguments);
    OUString type;
    try {
        type = detection->queryTypeByDescriptor(descriptor, true);
    } catch (const css::lang::IllegalArgumentException&) {
        // no format found
    }
    // What the handler was asked tells the true reason first: a detection
    // whose Word format needed a password, or offered a repair, went on to
    // the formats it could find (plain text, say).
    const LoadQuestions& asked = *core.opening.asked;
    const bool told = asked.password || asked.broken || !office_class_reason(asked.error_class).empty();
    // What is no format at all, or plain text, in a Word container is a
    // damaged Word document rather than a text.
    const char* const damaged = "damaged: the office reads no Word document in it";
    if (type.isEmpty())
        throw word::Error(shown, told                   ? load_failure(asked, {})
                                 : word_container(file) ? damaged
                                                        : "not a Word document: the office does not know its format");
    OUString filter;
    for (const auto& p : descriptor)
        if (p.Name == "FilterName")
            p.Value >>= filter;
    if (filter.isEmpty()) {
        Sequence<css::beans::PropertyValue> properties;
        Reference<css::container::XNameAccess>(detection, UNO_QUERY_THROW)->getByName(type) >>= properties;
        for (const auto& p : properties)
            if (p.Name == "PreferredFilter")
                p.Value >>= filter;
        const auto n = descriptor.getLength();
        descriptor.realloc(n + 1);
        descriptor.getArray()[n] = prop("FilterName", Any(filter));
    }
    if (!word_filter(filter))
        throw word::Error(shown,
                          told ? load_failure(asked, {})
                          : filter == "Text" && word_container(file)
                              ? damaged
                              : "not a Word document: it loads as \"" + utf8(filter.isEmpty() ? type : filter) + "\"");
    return descriptor;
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

bool word_filter(const OUString& f) { return writable_word_filter(f) || !older_word_format(f).empty(); }

std::string older_word_format(const OUString& f)
{
    if (f == "MS Word 95" || f == "MS Word 95 Vorlage" || f == "MS WinWord 6.0" || f == "MS Word 6.0 Vorlage")
        return "Word 6.0/95";
    if (f == "MS WinWord 5")
        return "an early Word (Word for Windows 1 or 2, Word 5)";
    return {};
}

std::shared_ptr<word::Document> DocumentsImpl::Open(const fs::path& FileName)
{
    serve(*core_, FileName, true);
    std::error_code ec;
    const fs::path path = fs::absolute(FileName, ec);
    check_loadable(FileName, path);
    auto doc = std::make_shared<DocImpl>(core_, FileName);
    // The file itself: a link that is changed afterwards leads elsewhere.
    doc->file.path = fs::canonical(path, ec);
    if (ec)
        throw word::Error(FileName, errno_reason(ec.value(), "the file cannot be reached"));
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
    const auto identity = identity_of(doc.file.path);
    if (!identity)
        throw word::Error(doc.path, "not found: no such file");
    doc.file.identity = *identity;
    doc.generation = core.generation;
    ++core.renewal.loads;
    doc.open = false;
    engine_call(core, doc.path, doc.generation, [&] {
        core.opening.asked->clear();
        const auto arguments = core.opening.defences.word_formats_only
                                   ? detected_word_load(core, doc.file.path, doc.path)
                                   : load_arguments(core);
        Reference<css::lang::XComponent> component;
        try {
            component = core.office->desktop()->loadComponentFromURL(url, "_blank", 0, arguments);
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
        std::string refused;
        if (core.opening.defences.word_formats_only && !word_filter(doc.file.filter))
            refused = "not a Word document: it loads as \"" + utf8(doc.file.filter) + "\"";
        else if (!doc.file.unchanged())
            refused = "changed by another program while it was being opened (open it again)";
        if (!refused.empty()) {
            doc.open = true;
            doc.close_component();
            throw word::Error(doc.path, refused);
        }
        doc.open = true;
    });
}

} // namespace word::uno
