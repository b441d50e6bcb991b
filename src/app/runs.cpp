#include "app/runs.h"

#include "app/log.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"
#include "docops/journal.h"
#include "docops/progress.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace app {

using docops::information;

namespace {

// A run of the format or PDF tab: nothing chosen, one message and nothing else;
// otherwise the folder before the file, then the one completion message.
void run_choice(const std::optional<std::filesystem::path>& file, const std::optional<std::filesystem::path>& dir,
                void (*on_folder)(const docops::Path&), void (*on_document)(const docops::Path&), const char* done)
{
    if (!file && !dir) {
        information("先选择文件或文件夹");
        return;
    }
    if (dir)
        on_folder(*dir);
    if (file)
        on_document(*file);
    information(done);
}

// The run journal of one start button's run, installed for the jobs while it lives.
class Journaled {
public:
    Journaled(const char* job, const std::optional<std::filesystem::path>& file,
              const std::optional<std::filesystem::path>& dir, docops::RunOptions options)
        : journal_(job, inputs(file, dir), std::move(options)), previous_(docops::set_journal(&journal_))
    {
    }
    ~Journaled() { docops::set_journal(previous_); }
    Journaled(const Journaled&) = delete;
    Journaled& operator=(const Journaled&) = delete;

private:
    static std::vector<docops::Path> inputs(const std::optional<std::filesystem::path>& file,
                                            const std::optional<std::filesystem::path>& dir)
    {
        std::vector<docops::Path> out;
        for (const auto& slot : {dir, file})
            if (slot)
                out.push_back(*slot);
        return out;
    }
    docops::RunJournal journal_;
    docops::RunJournal* previous_;
};

// The template's path as it was chosen, for the journal of the copy run.
std::filesystem::path chosen_template;

} // namespace

void format_run()
{
    Journaled journal("format", open_file, open_dir, docops::format_options());
    run_choice(open_file, open_dir, docops::formate_dir, docops::formate_doc, "处理完毕");
}

void pdf_run()
{
    Journaled journal("pdf", open_file2, open_dir2, {});
    run_choice(open_file2, open_dir2, docops::doc2pdf_dir, docops::doc2pdf, "转换完毕");
}

void copy_run()
{
    // A template whose engine instance has ended (its office died, or it
    // stopped answering and was replaced) is no longer held: it has to be
    // chosen again.
    if (doc_moban && !doc_moban->IsOpen())
        doc_moban.reset();
    if (!doc_moban) {
        information("请选择模板");
        return;
    }
    if (!open_file1 && !open_dir1) {
        information("先选择文件或文件夹");
        return;
    }
    Journaled journal("headers", open_file1, open_dir1, {{"template", docops::path_to_utf8(chosen_template)}});
    if (open_dir1)
        docops::HF(*open_dir1);
    if (open_file1) {
        docops::paste(*open_file1);
        doc_moban->Close();
        doc_moban.reset();
    }
    information("COPY完毕");
}

void choose_template(const std::filesystem::path& chosen)
{
    auto opened = w->Documents().Open(docops::convert_path(chosen));
    // The template it replaces was only read from: closing it writes nothing.
    // (An engine that hands back the document already open gives the same handle.)
    auto replaced = std::exchange(doc_moban, opened);
    if (replaced && replaced != opened && replaced->IsOpen())
        replaced->Close();
    std::error_code ec;
    chosen_template = std::filesystem::absolute(chosen, ec);
    information("模板选择完成");
}

std::string stopped_message(int done) { return "已取消：已完成 " + std::to_string(done) + " 个文件，其余文件未处理"; }

std::string failure_line(const word::Error& e)
{
    const std::string version = w ? w->Version() : std::string();
    return "engine call failed: " + (e.path().empty() ? std::string("(no document)") : docops::path_to_utf8(e.path())) +
           ": " + e.reason() + " (office: " + (version.empty() ? std::string("version unknown") : version) + ")";
}

bool guarded(const std::function<void()>& run)
{
    try {
        run();
        return true;
    } catch (const word::Error& e) {
        log_line(failure_line(e));
        return false;
    } catch (const docops::JournalError& e) {
        log_line("the run journal: " + std::string(e.what()));
        return false;
    } catch (const docops::Stopped& stopped) {
        information(stopped_message(stopped.done()));
        return false;
    }
}

} // namespace app
