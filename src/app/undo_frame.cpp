/*
 * Shows the journal's recorded runs in a list and takes back the chosen one. refresh() fills
 * `shown` and the list control together, so a row number is also an index into `shown`;
 * update_button() and OnUndo() rely on that. An undo asks the journal twice: a dry run supplies
 * the numbers for the question, and after confirmation a real run supplies those for the result.
 * Both report file by file into a Tally. Journal failures go to the log with their details, while
 * the window shows a short message.
 */
#include "app/undo_frame.h"

#include "app/MyFrame.h"
#include "app/log.h"
#include "docops/local_time.h"

#include <wx/msgdlg.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

// Converts the UTF-8 text used by the helpers here; the explicit length spares a search for the
// terminator.
wxString wx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// Decides whether the button is enabled and which row is preselected. A run cut short qualifies
// too, since what it changed before stopping can be taken back; a run with zero documents and zero
// PDFs does not.
bool undoable(const docops::RunInfo& run)
{
    return (run.state == docops::RunInfo::ended || run.state == docops::RunInfo::cut_short) &&
           run.documents_changed + run.pdfs_written > 0;
}

// What the files of an undo came to (or, in a dry run, would come to).
struct Tally {
    std::vector<docops::FileUndo> restored, removed, left, failed;
    // Lets a Tally serve as undo_run's callback. Pass it with std::ref: a copy would collect the
    // files and leave the caller's lists empty.
    void operator()(const docops::FileUndo& f)
    {
        switch (f.what) {
        case docops::FileUndo::restored: restored.push_back(f); break;
        case docops::FileUndo::removed: removed.push_back(f); break;
        case docops::FileUndo::left: left.push_back(f); break;
        case docops::FileUndo::failed: failed.push_back(f); break;
        }
    }
};

// At most ten paths, one a line.
std::string listed(const std::vector<docops::FileUndo>& files)
{
    // Each path brings its own leading line break, so the result can follow a heading directly.
    // With 12 files it holds ten paths and then the ellipsis line.
    std::string out;
    for (std::size_t i = 0; i < files.size() && i < 10; ++i)
        out += "\n" + docops::path_to_utf8(files[i].path);
    if (files.size() > 10)
        out += "\n……";
    return out;
}

std::string inputs_text(const docops::RunInfo& run)
{
    std::string out;
    for (const auto& input : run.inputs)
        out += (out.empty() ? "" : "；") + docops::path_to_utf8(input);
    return out;
}

// The message box of the confirmation: "撤销" or "取消".
bool confirmed(wxWindow* parent, const wxString& question)
{
    // "No" is the default button, so pressing Enter by reflex does not start an undo.
    wxMessageDialog dialog(parent, question, wxS("撤销上次处理"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    dialog.SetYesNoLabels(wxS("撤销"), wxS("取消"));
    return dialog.ShowModal() == wxID_YES;
}

} // namespace

namespace undo_texts {

// Maps the job names that runs.cpp gives its journals; any other name is shown as it is.
std::string job(const std::string& job)
{
    if (job == "format")
        return "格式化文件";
    if (job == "pdf")
        return "转化PDF";
    if (job == "headers")
        return "替换页眉页脚";
    return job;
}

std::string time(std::int64_t seconds)
{
    return docops::local_time_text(static_cast<std::time_t>(seconds), "%Y-%m-%d %H:%M");
}

std::string changes(const docops::RunInfo& run)
{
    // The comma is added only after a document count: 3 documents and 2 PDFs give "3 个文档，2 个PDF",
    // and PDFs alone give "2 个PDF".
    std::string out;
    if (run.documents_changed > 0)
        out += std::to_string(run.documents_changed) + " 个文档";
    if (run.pdfs_written > 0)
        out += (out.empty() ? "" : "，") + std::to_string(run.pdfs_written) + " 个PDF";
    return out.empty() ? "无改动" : out;
}

std::string state(const docops::RunInfo& run)
{
    switch (run.state) {
    case docops::RunInfo::in_progress: return "进行中";
    case docops::RunInfo::ended: return "可撤销";
    case docops::RunInfo::cut_short: return "中途结束，可撤销";
    case docops::RunInfo::undone: return "已撤销";
    case docops::RunInfo::unreadable: return "无法读取";
    }
    // Reached only if the value is none of the enumerators above; the cell then stays blank.
    return {};
}

} // namespace undo_texts

UndoFrame::UndoFrame() : wxFrame(nullptr, wxID_ANY, wxS("撤销上次处理"), wxDefaultPosition, wxSize(760, 380))
{
    auto* panel = new wxPanel(this);
    intro = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    runs = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    runs->AppendColumn(wxS("时间"), wxLIST_FORMAT_LEFT, 130);
    runs->AppendColumn(wxS("任务"), wxLIST_FORMAT_LEFT, 100);
    runs->AppendColumn(wxS("文件夹或文件"), wxLIST_FORMAT_LEFT, 250);
    runs->AppendColumn(wxS("改动"), wxLIST_FORMAT_LEFT, 150);
    runs->AppendColumn(wxS("状态"), wxLIST_FORMAT_LEFT, 100);
    undo_button = new wxButton(panel, wxID_ANY, wxS("撤销"));
    close_button = new wxButton(panel, wxID_ANY, wxS("关闭"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(undo_button, 0, wxRIGHT, 8);
    buttons->Add(close_button, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(intro, 0, wxALL | wxEXPAND, 10);
    sizer->Add(runs, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 10);
    panel->SetSizer(sizer);

    undo_button->Bind(wxEVT_BUTTON, &UndoFrame::OnUndo, this);
    close_button->Bind(wxEVT_BUTTON, &UndoFrame::OnClose, this);
    // Both events are needed, as a click on empty space can clear the selection without choosing
    // another row.
    runs->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { update_button(); });
    runs->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { update_button(); });
    // Comes after the controls are made, because it writes to the label, the list and the button.
    refresh();
    Centre();
}

void UndoFrame::refresh()
{
    runs->DeleteAllItems();
    // Emptied before the journal is read, so that after a failure neither the list nor `shown`
    // keeps old runs and the button ends up disabled.
    shown.clear();
    try {
        shown = docops::list_runs();
    } catch (const docops::JournalError& e) {
        app::log_line("the run journal: " + std::string(e.what()));
        intro->SetLabel(wxS("处理记录无法读取（原因已写入日志）。"));
        update_button();
        return;
    }
    // Puts the newest run first; this must precede the loop, which numbers the rows in the order
    // of `shown`.
    std::reverse(shown.begin(), shown.end());
    long selected = -1;
    for (const auto& run : shown) {
        const long row = runs->InsertItem(runs->GetItemCount(), wx(undo_texts::time(run.started)));
        runs->SetItem(row, 1, wx(undo_texts::job(run.job)));
        runs->SetItem(row, 2, wx(inputs_text(run)));
        runs->SetItem(row, 3, wx(undo_texts::changes(run)));
        runs->SetItem(row, 4, wx(undo_texts::state(run)));
        // Keeps the first match, which is the newest run that can be undone; -1 means there is
        // none.
        if (selected < 0 && undoable(run))
            selected = row;
    }
    // The journal's own bound, in days.
    const auto days = std::chrono::duration_cast<std::chrono::hours>(docops::JournalBounds{}.age).count() / 24;
    intro->SetLabel(shown.empty() ? wxS("还没有可以撤销的处理。")
                                  : wx("最近 " + std::to_string(days) +
                                       " 天的处理，最新的在最上面。选中一次处理，按“撤销”，它改过的文件就恢复原样；\n"
                                       "处理之后又被改动过的文件保持不变。"));
    if (selected >= 0) {
        runs->SetItemState(selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        runs->EnsureVisible(selected);
    }
    // Still needed when no row was selected above, since no selection event then sets the button.
    update_button();
}

void UndoFrame::update_button()
{
    // Gives -1 when nothing is selected; the list allows a single selection, so the first hit is
    // the one.
    const long row = runs->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    undo_button->Enable(row >= 0 && row < long(shown.size()) && undoable(shown[std::size_t(row)]));
}

void UndoFrame::OnUndo(wxCommandEvent&)
{
    const long row = runs->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0 || row >= long(shown.size()))
        return;
    // A copy, so the run asked about and the run undone are the same even if `shown` is refilled
    // while a dialog is open.
    const docops::RunInfo run = shown[std::size_t(row)];
    try {
        Tally planned;
        // `true` makes this the dry run: files are sorted into the groups but not touched, so the
        // returns before the real run can skip refresh().
        docops::undo_run(run.name, true, std::ref(planned));
        const std::string what = "“" + undo_texts::job(run.job) + "”（" + undo_texts::time(run.started) + "）";
        if (planned.restored.empty() && planned.removed.empty()) {
            MyFrame::information(wx("这次" + what + "改过的文件都在处理之后又被改动过，没有可以恢复的文件。"));
            return;
        }
        std::string question = "确定要撤销这次" + what + "吗？\n\n";
        if (!planned.restored.empty())
            question += "将恢复 " + std::to_string(planned.restored.size()) + " 个文件";
        if (!planned.removed.empty())
            question += std::string(planned.restored.empty() ? "将" : "，") + "删除 " +
                        std::to_string(planned.removed.size()) + " 个由它新建的PDF";
        question += "。";
        if (!planned.left.empty())
            question += "\n有 " + std::to_string(planned.left.size()) + " 个文件在处理之后又被改动过，将保持不变。";
        if (!confirmed(this, wx(question)))
            return;

        Tally done;
        // Counted afresh instead of reusing `planned`, because files may have changed while the
        // question was open.
        docops::undo_run(run.name, false, std::ref(done));
        // The message box names at most ten files per group and gives no individual reasons; the
        // log receives each file with its reason.
        for (const auto* group : {&done.left, &done.failed})
            for (const auto& f : *group)
                app::log_line("undo of " + run.name + ": " + (group == &done.left ? "left " : "failed ") +
                              docops::path_to_utf8(f.path) + ": " + f.reason);
        std::string message = "撤销完毕：";
        if (!done.restored.empty())
            message += "已恢复 " + std::to_string(done.restored.size()) + " 个文件";
        if (!done.removed.empty())
            message += std::string(done.restored.empty() ? "" : "，") + "删除 " + std::to_string(done.removed.size()) +
                       " 个PDF";
        if (done.restored.empty() && done.removed.empty())
            message += "没有文件被恢复";
        message += "。";
        if (!done.left.empty())
            message += "\n\n以下 " + std::to_string(done.left.size()) + " 个文件在处理之后又被改动过，保持不变：" +
                       listed(done.left);
        if (!done.failed.empty())
            message += "\n\n以下 " + std::to_string(done.failed.size()) + " 个文件未能恢复（原因已写入日志）：" +
                       listed(done.failed);
        MyFrame::information(wx(message));
    } catch (const docops::JournalError& e) {
        app::log_line("the run journal: " + std::string(e.what()));
        MyFrame::information(wxS("无法撤销这次处理（原因已写入日志）。"));
    }
    // Also runs after a JournalError, so the list is read again whatever the attempt left behind.
    refresh();
}

void UndoFrame::OnClose(wxCommandEvent&) { Close(); }
