#include "app/runs.h"

#include "app/log.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"
#include "docops/journal.h"
#include "docops/progress.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace app {

using docops::information;

namespace {

// The chosen file a run is working on outside its folder, for the failure's
// message (the failure may name another file, such as the template).
docops::Path single_document;

// Notes the chosen file for as long as the run works on it, and keeps it
// noted when a failure leaves the run there.
class OnSingle {
public:
    explicit OnSingle(const docops::Path& document) { single_document = document; }
    ~OnSingle()
    {
        if (std::uncaught_exceptions() == 0)
            single_document.clear();
    }
    OnSingle(const OnSingle&) = delete;
    OnSingle& operator=(const OnSingle&) = delete;
};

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
    if (file) {
        OnSingle single(*file);
        on_document(*file);
    }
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
        OnSingle single(*open_file1);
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

std::string reason_in_chinese(const std::string& reason)
{
    auto starts = [&](const char* prefix) { return reason.rfind(prefix, 0) == 0; };
    if (starts("locked by ")) {
        // "locked by 张三 (…)": the one who holds it, in the engine's words
        // where it could not tell.
        std::string who = reason.substr(10);
        who = who.substr(0, std::min(who.find(" ("), who.find(": ")));
        if (who == "another program")
            who = "其他程序";
        else if (who == "another user" || who == "an unknown user" || who.empty())
            who = "其他用户";
        return "文件正被" + who + "打开（已锁定），无法写入";
    }
    struct Known {
        const char* prefix;
        const char* chinese;
    };
    static const Known known[] = {
        {"damaged", "文件已损坏"},
        {"password-protected", "文件受密码保护"},
        {"write-protected", "文件受写保护（只读）"},
        {"no space left on the device", "磁盘空间不足"},
        {"not a Word document", "不是 Word 文档"},
        {"not found", "找不到文件"},
        {"permission denied", "没有访问权限"},
        {"changed by another program", "文件在处理期间已被其他程序修改，未写入"},
        {"too large or too slow for the office", "文件过大或处理时间过长，文档引擎已停止处理"},
        {"cannot be written back", "无法按原格式保存此文件（旧版 Word 格式），文件未被改动"},
        {"not private", "程序自己的文件夹可被其他用户修改，已拒绝使用"},
    };
    for (const Known& k : known)
        if (starts(k.prefix))
            return k.chinese;
    if (const auto at = reason.find(" stands at that name (the PDF "); at != std::string::npos) {
        static const std::pair<const char*, const char*> standing[] = {
            {"a symbolic link", "符号链接"}, {"a folder", "文件夹"},   {"a FIFO", "命名管道"},
            {"a socket", "套接字"},          {"a device", "设备文件"},
        };
        std::string what = reason.substr(0, at);
        for (const auto& [english, chinese] : standing)
            if (what == english)
                what = chinese;
        return "PDF 的文件名处是" + what + "，不是普通文件，PDF 未写入";
    }
    if (starts("the run journal could not keep it: "))
        return "无法在处理记录中保存它的原件，文件未被改动（" + reason.substr(35) + "）";
    for (const char* gone : {"has gone away", "stopped answering", "has been replaced"})
        if (reason.find(gone) != std::string::npos)
            return "文档引擎已停止运行";
    return "文档引擎拒绝了此操作（" + reason + "）";
}

namespace {

// The reason of a failure, and which other file it concerns when that is
// not the document (the PDF, the template).
std::string shown_reason(const word::Error& e, const docops::Path& document)
{
    const std::string reason = reason_in_chinese(e.reason());
    if (e.path().empty() || document.empty() || e.path() == document || e.path() == docops::convert_path(document))
        return reason;
    return docops::path_to_utf8(e.path()) + "：" + reason;
}

} // namespace

std::string failure_message(const word::Error& e, const docops::Path& document, bool folder, int done)
{
    const docops::Path named = document.empty() ? e.path() : document;
    const std::string file = named.empty() ? std::string() : docops::path_to_utf8(named);
    const std::string reason = "原因：" + shown_reason(e, named);
    if (!folder)
        return "处理失败：" + (file.empty() ? std::string("文档引擎出错") : file) + "\n" + reason;
    return "处理中止：已完成 " + std::to_string(done) + " 个文件，其余文件未处理。\n" +
           (file.empty() ? std::string() : "出错的文件：" + file + "\n") + reason;
}

std::string template_failure_message(const word::Error& e)
{
    return "模板无法打开：" + docops::path_to_utf8(e.path()) + "\n原因：" + reason_in_chinese(e.reason());
}

namespace {

// Notes how far a run got, for its failure message, and passes everything
// on to the observer installed before it (the window's progress).
class Watch : public docops::RunObserver {
public:
    Watch() : next_(docops::set_observer(this)) {}
    ~Watch() override { docops::set_observer(next_); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void starting(const docops::Path& document, int done) override
    {
        folder = true;
        current = document;
        this->done = finished_before + done;
        if (next_)
            next_->starting(document, done);
    }
    bool finished(const docops::Path& document, int done) override
    {
        current.clear();
        this->done = finished_before + done;
        return next_ ? next_->finished(document, done) : true;
    }
    void ended(int done) override
    {
        folder = true;
        finished_before += done;
        this->done = finished_before;
        if (next_)
            next_->ended(done);
    }
    void abandoned(const docops::Path& document, int done) override
    {
        current = document;
        this->done = finished_before + done;
        if (next_)
            next_->abandoned(document, done);
    }

    bool folder = false;  // the run went through a folder
    int done = 0;         // documents finished in its folder
    docops::Path current; // the folder's document in progress, if any

private:
    int finished_before = 0;
    docops::RunObserver* next_;
};

} // namespace

bool guarded(const std::function<void()>& run)
{
    Watch watch;
    single_document.clear();
    try {
        run();
        return true;
    } catch (const word::Error& e) {
        log_line(failure_line(e));
        information(
            failure_message(e, watch.current.empty() ? single_document : watch.current, watch.folder, watch.done));
        single_document.clear();
        return false;
    } catch (const docops::JournalError& e) {
        log_line("the run journal: " + std::string(e.what()));
        const docops::Path document = watch.current.empty() ? single_document : watch.current;
        information(failure_message(word::Error(e.path(), "the run journal could not keep it: " + e.reason()),
                                    document.empty() ? e.path() : document, watch.folder, watch.done));
        single_document.clear();
        return false;
    } catch (const docops::Stopped& stopped) {
        information(stopped_message(stopped.done()));
        return false;
    }
}

bool guarded_choice(const std::function<void()>& choose)
{
    try {
        choose();
        return true;
    } catch (const word::Error& e) {
        log_line(failure_line(e));
        information(template_failure_message(e));
        return false;
    }
}

} // namespace app
