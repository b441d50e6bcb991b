#include "docops/word/com/application.h"

#include "docops/word/com/objects.h"
#include "docops/word/file_kind.h"

#include <optional>

namespace word::com {

namespace {

constexpr long msoAutomationSecurityForceDisable = 3;
constexpr long wdLineSpaceExactly = 4;

const Where nowhere = [] { return Path(); };

// The Word instance that serves calls now, and the documents of ours it holds.
struct Current {
    std::shared_ptr<Instance> instance;
    std::shared_ptr<Registry> registry;
};

// The instances, one after the other: a fresh one when the one before stopped
// answering.
class Engine {
public:
    Engine(Launcher launch, std::chrono::milliseconds bound) : launch_(std::move(launch)), bound_(bound) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The instance serving now; with `start`, a fresh one if none does.
    // Without, an empty Current when none does.
    Current current(bool start)
    {
        if (current_.instance && current_.instance->serving())
            return current_;
        if (!start)
            return {};
        // Another Word beside one that may still hold a dialog would only
        // add a second stuck Word.
        if (latest_ && latest_->left_running())
            throw word::Error({}, "no Word is started: the one that stopped answering could not be ended (its process "
                                  "is not known); it is asked to quit once it answers again");
        current_ = {};
        latest_ = Instance::make(bound_);
        const auto instance = latest_;
        instance->launch(launch_);
        const Node application(
            instance, "Application",
            [i = std::weak_ptr<Instance>(instance)] {
                const auto serving = i.lock();
                return serving ? serving->application() : Dispatch();
            },
            nowhere);
        // Macros are disabled right here, before anything can open a document.
        try {
            application.run(L"AutomationSecurity", [application, visible = visible_, alerts = alerts_] {
                application.put(L"AutomationSecurity", Variant::number(msoAutomationSecurityForceDisable));
                if (visible)
                    application.put(L"Visible", Variant::flag(*visible));
                if (alerts)
                    application.put(L"DisplayAlerts", Variant::number(*alerts));
            });
        } catch (const word::Error&) {
            // A Word that refused its settings is not used: it quits.
            instance->finish([application] {
                application.call(L"Quit", {}, {{L"SaveChanges", Variant::number(wdDoNotSaveChanges)}});
                return false;
            });
            throw;
        }
        current_ = {instance, std::make_shared<Registry>(application)};
        return current_;
    }

    void visible(bool on)
    {
        visible_ = on;
        setting(L"Visible", Variant::flag(on));
    }
    void alerts(int level)
    {
        alerts_ = level;
        setting(L"DisplayAlerts", Variant::number(level));
    }

    // The program ends: our documents are closed without saving, and our Word
    // quits unless its user works in it.
    void finish()
    {
        if (current_.instance)
            current_.instance->finish([registry = current_.registry] { return let_go(registry); });
        current_ = {};
    }

private:
    // A setting reaches the serving instance at once, a fresh one as it starts.
    void setting(const wchar_t* member, Variant value)
    {
        const Current now = current(false);
        if (!now.instance)
            return;
        now.registry->application().run_put(member, std::move(value));
    }

    Launcher launch_;
    std::chrono::milliseconds bound_;
    Current current_;
    std::shared_ptr<Instance> latest_; // the instance started last, whatever became of it
    std::optional<bool> visible_;
    std::optional<int> alerts_;
};

class ComDocuments final : public word::Documents {
public:
    explicit ComDocuments(Engine& engine) : engine_(engine) {}
    std::shared_ptr<word::Document> Open(const std::filesystem::path& FileName) override
    {
        if (const std::string kind = word::plain_kind(FileName); !kind.empty())
            throw word::Error(FileName, "not a Word document: it is " + kind);
        Current now;
        try {
            now = engine_.current(true);
        } catch (const word::Error& e) {
            throw word::Error(FileName, "Documents.Open: " + e.reason());
        }
        return now.instance->run(
            "Application.Documents.Open", [FileName] { return FileName; },
            [registry = now.registry, FileName] { return open_document(registry, FileName); });
    }

private:
    Engine& engine_;
};

// The Selection of our own document's window (the document selected or
// opened last), never the application-wide one: a user whose Word joins ours
// makes their own document the active one.
Source selection_source(Engine& engine)
{
    return [&engine] {
        const Current now = engine.current(false);
        if (!now.instance)
            throw word::Error({}, "Selection: no document is open");
        const auto registry = now.registry;
        return Node(
            now.instance, "Selection",
            [registry] {
                const auto document = registry->selected();
                if (!document)
                    throw word::Error({}, "Selection: no document is open");
                const State& state = document->state();
                return document_node(registry->application().instance(), state)
                    .child(L"ActiveWindow")
                    .child(L"Selection")
                    .target();
            },
            [registry] { return registry->selected_path(); });
    };
}

class ComParagraphs final : public word::Paragraphs {
public:
    explicit ComParagraphs(Source source) : source_(std::move(source)) {}
    // Exactly this pitch: the rule first, as setting LineSpacing alone keeps
    // a single or multiple rule and turns the points into a multiple.
    void LineSpacing(double points) override
    {
        const Node node = source_();
        node.run(L"LineSpacing", [node, points] {
            node.put(L"LineSpacingRule", Variant::number(wdLineSpaceExactly));
            node.put(L"LineSpacing", Variant::single(static_cast<float>(points)));
        });
    }

private:
    Source source_;
};

class ComReplacement final : public word::Replacement {
public:
    explicit ComReplacement(Source source) : source_(source), font_(make_font(child_of(source, L"Font"))) {}
    void ClearFormatting() override
    {
        const Node node = source_();
        node.run(L"ClearFormatting", [node] { node.call(L"ClearFormatting"); });
    }
    word::Font& Font() override { return *font_; }

private:
    Source source_;
    std::unique_ptr<word::Font> font_;
};

class ComFind final : public word::Find {
public:
    explicit ComFind(Source source) : source_(source), replacement_(child_of(source, L"Replacement")) {}
    void ClearFormatting() override
    {
        const Node node = source_();
        node.run(L"ClearFormatting", [node] { node.call(L"ClearFormatting"); });
    }
    word::Replacement& Replacement() override { return replacement_; }
    bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
                 bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
                 const std::string& ReplaceWith, int Replace) override
    {
        const Node node = source_();
        return node.run(L"Execute", [=] {
            const Variant found =
                node.call(L"Execute",
                          {Variant::text(widen(FindText)), Variant::flag(MatchCase), Variant::flag(MatchWholeWord),
                           Variant::flag(MatchWildcards), Variant::flag(MatchSoundsLike),
                           Variant::flag(MatchAllWordForms), Variant::flag(Forward), Variant::number(Wrap),
                           Variant::flag(Format), Variant::text(widen(ReplaceWith)), Variant::number(Replace)});
            return node.convert(found, VT_BOOL, L"Execute").raw().boolVal != 0;
        });
    }

private:
    Source source_;
    ComReplacement replacement_;
};

class ComSelection final : public word::Selection {
public:
    explicit ComSelection(Source source)
        : source_(source), paragraphs_(child_of(source, L"Paragraphs")), font_(make_font(child_of(source, L"Font"))),
          find_(child_of(source, L"Find"))
    {
    }
    word::Paragraphs& Paragraphs() override { return paragraphs_; }
    word::Font& Font() override { return *font_; }
    void ClearFormatting() override
    {
        const Node node = source_();
        node.run(L"ClearFormatting", [node] { node.call(L"ClearFormatting"); });
    }
    word::Find& Find() override { return find_; }

private:
    Source source_;
    ComParagraphs paragraphs_;
    std::unique_ptr<word::Font> font_;
    ComFind find_;
};

class ComApplication final : public word::Application {
public:
    ComApplication(Launcher launch, std::chrono::milliseconds bound)
        : engine_(std::move(launch), bound), documents_(engine_), selection_(selection_source(engine_))
    {
        engine_.current(true);
    }
    ~ComApplication() override { engine_.finish(); }

    void Visible(bool on) override { engine_.visible(on); }
    void DisplayAlerts(int level) override { engine_.alerts(level); }
    word::Documents& Documents() override { return documents_; }
    // The document of ours opened last: Word's own ActiveDocument may be
    // a document of a user whose Word joined ours.
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        const Current now = engine_.current(false);
        auto active = now.registry ? now.registry->active() : nullptr;
        if (!active)
            throw word::Error({}, "Application.ActiveDocument: no document is open");
        return active;
    }
    word::Selection& Selection() override { return selection_; }

private:
    Engine engine_;
    ComDocuments documents_;
    ComSelection selection_;
};

} // namespace

std::unique_ptr<word::Application> create_application_with(Launcher launch, std::chrono::milliseconds bound)
{
    return std::make_unique<ComApplication>(std::move(launch), bound);
}

std::unique_ptr<word::Application> create_application_from(IDispatch* application)
{
    if (!application)
        throw word::Error({}, "no Word application object");
    application->AddRef();
    auto given = std::make_shared<Dispatch>(Dispatch::adopt(application));
    // The object is handed to the first instance; there is no second one.
    return create_application_with(
        [given](const Identified&) {
            if (!*given)
                throw word::Error({}, "no new Word can be started: the one given has stopped answering");
            return Launched{given->detach(), {}};
        },
        call_bound);
}

} // namespace word::com
