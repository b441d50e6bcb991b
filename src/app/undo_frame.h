// The window of "撤销上次处理": the recent runs of the journal, newest first,
// and undoing the chosen one after a confirmation (docops/undo.h). It is the
// window of a small program of its own (quorvel-undo, started by the desktop
// action and the Start menu): undoing needs no document engine, so it opens
// at once, also when the office cannot start. Its texts are Chinese.
#pragma once

#include "docops/undo.h"

#include <wx/wx.h>
#include <wx/listctrl.h>

#include <vector>

class UndoFrame : public wxFrame {
public:
    UndoFrame();

    // Reads the journal again and shows its runs, newest first, the first
    // one that can be undone selected.
    void refresh();
    // "撤销": asks for a confirmation of the selected run, undoes it, and
    // tells what was restored and what was left as it was.
    void OnUndo(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);

    wxStaticText* intro;
    wxListCtrl* runs;
    wxButton* undo_button;
    wxButton* close_button;

    // The runs shown, in the order of the list's rows.
    std::vector<docops::RunInfo> shown;

private:
    void update_button();
};

// The texts the window shows for a run, apart from the window (UTF-8).
namespace undo_texts {
std::string job(const std::string& job);         // "格式化文件"
std::string time(std::int64_t seconds);          // "2025-03-14 09:30"
std::string changes(const docops::RunInfo& run); // "12 个文档，3 个PDF"
std::string state(const docops::RunInfo& run);   // "已撤销"
} // namespace undo_texts
