// The main window: a notebook of three pages, one for each job, whose
// controls raise the actions below. The window keeps no program state: the
// actions read and write the values of app/state.h.
#pragma once

#include <wx/wx.h>
#include <wx/notebook.h>

#include <filesystem>

// A path as the toolkit's file and folder dialogs give it, named as the file
// system names it: its wide text on Windows; elsewhere its bytes, which are
// those of the file's name also when that is not valid UTF-8.
std::filesystem::path path_of(const wxString& text);

class MyFrame : public wxFrame {
public:
    MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    // The program's one message box: modal, captioned "Tips", one OK button and
    // the information icon. Needs no window; returns when it is dismissed.
    static void information(const wxString& message);

    // Choose actions.
    void OnClick_1(wxCommandEvent& event);  // "单文件"      -> open_file
    void OnClick_2(wxCommandEvent& event);  // "文件夹"      -> open_dir
    void OnClick_6(wxCommandEvent& event);  // "选择单文件"  -> open_file1
    void OnClick_7(wxCommandEvent& event);  // "选择文件夹"  -> open_dir1
    void OnClick_9(wxCommandEvent& event);  // "打开单文件"  -> open_file2
    void OnClick_10(wxCommandEvent& event); // "打开文件夹"  -> open_dir2
    // Start actions and the template choice.
    void OnClick_3(wxCommandEvent& event);  // "格式化"
    void OnClick_5(wxCommandEvent& event);  // "选择模板"
    void OnClick_8(wxCommandEvent& event);  // "开始COPY"
    void OnClick_11(wxCommandEvent& event); // "开始转换"
    // Exit action.
    void OnClick_4(wxCommandEvent& event); // "退出"
    // Option actions.
    void OnCombo_1(wxCommandEvent& event); // body font    -> font1
    void OnCombo_2(wxCommandEvent& event); // title font   -> font2
    void OnCombo_3(wxCommandEvent& event); // body size    -> size1
    void OnCombo_4(wxCommandEvent& event); // title size   -> size2
    void OnCombo_5(wxCommandEvent& event); // English font -> font3
    void OnCheck_1(wxCommandEvent& event); // "粗体"        -> bl
    void OnCheck_2(wxCommandEvent& event); // "斜体"        -> It
    void OnCheck_3(wxCommandEvent& event); // "同时转换PDF" -> w2pdf

    wxNotebook* notebook;

    // Page 1, "格式化文件".
    wxPanel* notebook_pane_1;
    wxCheckBox* checkbox_8;
    wxComboBox* combo_box_1;
    wxComboBox* combo_box_3;
    wxCheckBox* checkbox_9;
    wxComboBox* combo_box_2;
    wxComboBox* combo_box_4;
    wxCheckBox* checkbox_10;
    wxComboBox* combo_box_5;
    wxButton* button_14;
    wxButton* button_15;
    wxButton* button_16;
    wxButton* button_17;

    // Page 2, "转化PDF".
    wxPanel* notebook_pane_2;
    wxPanel* panel_6;
    wxPanel* panel_7;
    wxPanel* panel_8;
    wxButton* button_5;
    wxButton* button_6;
    wxButton* button_7;
    wxPanel* panel_9;
    wxPanel* panel_11;
    wxPanel* panel_10;

    // Page 3, "替换页眉页脚".
    wxPanel* notebook_pane_3;
    wxPanel* panel_1;
    wxPanel* panel_3;
    wxPanel* panel_2;
    wxButton* button_1;
    wxButton* button_2;
    wxButton* button_3;
    wxPanel* panel_5;
    wxButton* button_4;
    wxPanel* panel_4;

private:
    void set_properties();
    void do_layout();
};
