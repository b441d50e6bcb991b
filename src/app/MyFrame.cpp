#include "app/MyFrame.h"

#include "app/run_progress.h"
#include "app/runs.h"
#include "app/state.h"
#include "docops/paths.h"
#include "fontdir/fonts.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace {

// Texts cross between wx and the program as UTF-8, never through the locale.
std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }
wxString wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

} // namespace

std::filesystem::path path_of(const wxString& text)
{
#ifdef __WINDOWS__
    return std::filesystem::path(text.ToStdWstring());
#else
    // The toolkit's own file-name conversion, undone: UTF-8 of the text
    // would turn the bytes of a name that is not valid UTF-8 into others.
    const wxCharBuffer bytes = text.fn_str();
    return std::filesystem::path(std::string(bytes.data(), bytes.length()));
#endif
}

namespace {

// The file dialog of the choose actions and of the template choice. Made anew
// for each showing; gives the chosen path, or nothing when left unconfirmed.
std::optional<docops::Path> choose_document(wxWindow* parent)
{
    wxFileDialog dialog(parent, wxEmptyString, wxEmptyString, wxEmptyString,
                        wxS("Word 文档 (*.doc;*.docx)|*.doc;*.docx"), wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return path_of(dialog.GetPath());
}

// The folder dialog of the choose actions.
std::optional<docops::Path> choose_folder(wxWindow* parent)
{
    wxDirDialog dialog(parent, wxS("选择文件夹"), wxEmptyString, wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return path_of(dialog.GetPath());
}

using Slot = std::optional<std::filesystem::path>;

void choose_file_into(wxWindow* parent, Slot& set, Slot& clear)
{
    if (auto path = choose_document(parent)) {
        set = std::move(*path);
        clear.reset();
        MyFrame::information(wxS("选择文件完成"));
    }
}

void choose_folder_into(wxWindow* parent, Slot& set, Slot& clear)
{
    if (auto path = choose_folder(parent)) {
        set = std::move(*path);
        clear.reset();
        MyFrame::information(wxS("选择文件夹完成"));
    }
}

// The entry just selected in a combo box's list, or nothing. Only a selection
// from the list counts: what is typed into the field never reaches the state.
std::optional<std::string> selected_entry(const wxCommandEvent& event)
{
    if (event.GetSelection() == wxNOT_FOUND)
        return std::nullopt;
    return utf8(event.GetString());
}

// An editable combo box (wxCB_DROPDOWN) with an empty field, listing entries
// in order. Its field scrolls, so it can be drawn at any width: its smallest
// width is not that of its longest entry (see the frame's size handler).
wxComboBox* combo(wxWindow* parent, const auto& entries)
{
    auto* box =
        new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    for (const auto& entry : entries)
        box->Append(wx(entry));
    box->SetMinSize(wxSize(0, wxDefaultCoord));
    return box;
}

} // namespace

MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                 long style)
    : wxFrame(parent, id, title, pos, size, wxDEFAULT_FRAME_STYLE | style)
{
    // In pixels of a 96-dpi screen: larger on a scaled one, as the fonts are.
    SetSize(FromDIP(wxSize(600, 400)));
    notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNB_BOTTOM);

    notebook_pane_1 = new wxPanel(notebook, wxID_ANY);
    checkbox_8 = new wxCheckBox(notebook_pane_1, wxID_ANY, wxS("粗体"));
    combo_box_1 = combo(notebook_pane_1, fonts::fonts);
    combo_box_3 = combo(notebook_pane_1, fonts::sizes);
    checkbox_9 = new wxCheckBox(notebook_pane_1, wxID_ANY, wxS("斜体"));
    combo_box_2 = combo(notebook_pane_1, fonts::fonts);
    combo_box_4 = combo(notebook_pane_1, fonts::sizes);
    checkbox_10 = new wxCheckBox(notebook_pane_1, wxID_ANY, wxS("同时转换PDF"));
    combo_box_5 = combo(notebook_pane_1, std::array<std::string_view, 1>{"Times New Roman"});
    button_14 = new wxButton(notebook_pane_1, wxID_ANY, wxS("单文件"));
    button_15 = new wxButton(notebook_pane_1, wxID_ANY, wxS("文件夹"));
    button_16 = new wxButton(notebook_pane_1, wxID_ANY, wxS("格式化"));
    button_17 = new wxButton(notebook_pane_1, wxID_ANY, wxS("退出"));

    notebook_pane_2 = new wxPanel(notebook, wxID_ANY);
    panel_6 = new wxPanel(notebook_pane_2, wxID_ANY);
    panel_7 = new wxPanel(notebook_pane_2, wxID_ANY);
    panel_8 = new wxPanel(notebook_pane_2, wxID_ANY);
    button_5 = new wxButton(notebook_pane_2, wxID_ANY, wxS("打开单文件"));
    button_6 = new wxButton(notebook_pane_2, wxID_ANY, wxS("打开文件夹"));
    button_7 = new wxButton(notebook_pane_2, wxID_ANY, wxS("开始转换"));
    panel_9 = new wxPanel(notebook_pane_2, wxID_ANY);
    panel_11 = new wxPanel(notebook_pane_2, wxID_ANY);
    panel_10 = new wxPanel(notebook_pane_2, wxID_ANY);

    notebook_pane_3 = new wxPanel(notebook, wxID_ANY);
    panel_1 = new wxPanel(notebook_pane_3, wxID_ANY);
    panel_3 = new wxPanel(notebook_pane_3, wxID_ANY);
    panel_2 = new wxPanel(notebook_pane_3, wxID_ANY);
    button_1 = new wxButton(notebook_pane_3, wxID_ANY, wxS("选择模板"));
    button_2 = new wxButton(notebook_pane_3, wxID_ANY, wxS("选择单文件"));
    button_3 = new wxButton(notebook_pane_3, wxID_ANY, wxS("选择文件夹"));
    panel_5 = new wxPanel(notebook_pane_3, wxID_ANY);
    button_4 = new wxButton(notebook_pane_3, wxID_ANY, wxS("开始COPY"));
    panel_4 = new wxPanel(notebook_pane_3, wxID_ANY);

    // Button events on the frame, each restricted to its button; the numbers
    // follow this order (page 1, then page 3, then page 2).
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_1, this, button_14->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_2, this, button_15->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_3, this, button_16->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_4, this, button_17->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_5, this, button_1->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_6, this, button_2->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_7, this, button_3->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_8, this, button_4->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_9, this, button_5->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_10, this, button_6->GetId());
    Bind(wxEVT_BUTTON, &MyFrame::OnClick_11, this, button_7->GetId());
    // Combo box and check box events on their own control.
    combo_box_1->Bind(wxEVT_COMBOBOX, &MyFrame::OnCombo_1, this);
    combo_box_2->Bind(wxEVT_COMBOBOX, &MyFrame::OnCombo_2, this);
    combo_box_3->Bind(wxEVT_COMBOBOX, &MyFrame::OnCombo_3, this);
    combo_box_4->Bind(wxEVT_COMBOBOX, &MyFrame::OnCombo_4, this);
    combo_box_5->Bind(wxEVT_COMBOBOX, &MyFrame::OnCombo_5, this);
    checkbox_8->Bind(wxEVT_CHECKBOX, &MyFrame::OnCheck_1, this);
    checkbox_9->Bind(wxEVT_CHECKBOX, &MyFrame::OnCheck_2, this);
    checkbox_10->Bind(wxEVT_CHECKBOX, &MyFrame::OnCheck_3, this);

    set_properties();
    do_layout();

    // The controls are never laid out smaller than they can be drawn (GTK
    // objects to that): in a window smaller than that, the notebook keeps its
    // smallest size and the window shows part of it. (While the window
    // manager first maps the window, GTK passes through a client area of a
    // pixel or two.) No minimum size is set: the window can still be made
    // as small as the user wants.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        wxSizer* sizer = GetSizer();
        const wxSize client = GetClientSize(), smallest = sizer->GetMinSize();
        if (client.x >= smallest.x && client.y >= smallest.y) {
            event.Skip();
            return;
        }
        sizer->SetDimension(wxPoint(0, 0), wxSize(std::max(client.x, smallest.x), std::max(client.y, smallest.y)));
    });
}

void MyFrame::set_properties()
{
    SetTitle(wxS("Quorvel--https://quorvel.example.org"));
    for (wxButton* button : {button_14, button_15, button_16, button_17})
        button->SetMinSize(FromDIP(wxSize(60, 30)));
}

void MyFrame::do_layout()
{
    // Page 1. The check boxes fill their cells. wxWidgets 3.0 let wxEXPAND
    // prevail over wxALIGN_CENTER on them; 3.2 asserts on that pair in debug
    // builds, and wxEXPAND alone gives the same layout. The combo boxes fill
    // their cells' width at their own height, centred in the cell: a combo
    // box stretched to the cell's height is drawn tall on GTK, while Windows
    // keeps its height.
    auto* grid_sizer_1 = new wxGridSizer(3, 4, 0, 0);
    auto* label_3 = new wxStaticText(notebook_pane_1, wxID_ANY, wxS("中文字体"));
    auto* label_4 = new wxStaticText(notebook_pane_1, wxID_ANY, wxS("标题字体"));
    auto* label_5 = new wxStaticText(notebook_pane_1, wxID_ANY, wxS("英文字体"));
    grid_sizer_1->Add(checkbox_8, 0, wxEXPAND, 0);
    grid_sizer_1->Add(label_3, 0, wxALIGN_CENTER, 0);
    grid_sizer_1->Add(combo_box_1, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    grid_sizer_1->Add(combo_box_3, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    grid_sizer_1->Add(checkbox_9, 0, wxEXPAND, 0);
    grid_sizer_1->Add(label_4, 0, wxALIGN_CENTER, 0);
    grid_sizer_1->Add(combo_box_2, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    grid_sizer_1->Add(combo_box_4, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    grid_sizer_1->Add(checkbox_10, 0, wxEXPAND, 0);
    grid_sizer_1->Add(label_5, 0, wxALIGN_CENTER, 0);
    grid_sizer_1->Add(combo_box_5, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    auto* sizer_9 = new wxBoxSizer(wxHORIZONTAL);
    auto* grid_sizer_2 = new wxGridSizer(2, 2, 0, 0);
    grid_sizer_2->Add(button_14, 0, 0, 0);
    grid_sizer_2->Add(button_15, 0, 0, 0);
    grid_sizer_2->Add(button_16, 0, 0, 0);
    grid_sizer_2->Add(button_17, 0, 0, 0);
    sizer_9->Add(grid_sizer_2, 1, wxEXPAND, 0);
    grid_sizer_1->Add(sizer_9, 1, wxEXPAND, 0);
    notebook_pane_1->SetSizer(grid_sizer_1);

    // Page 2.
    auto* grid_sizer_4 = new wxGridSizer(3, 3, 0, 0);
    grid_sizer_4->Add(panel_6, 1, wxEXPAND, 0);
    grid_sizer_4->Add(panel_7, 1, wxEXPAND, 0);
    grid_sizer_4->Add(panel_8, 1, wxEXPAND, 0);
    grid_sizer_4->Add(button_5, 0, wxALIGN_CENTER, 0);
    grid_sizer_4->Add(button_6, 0, wxALIGN_CENTER, 0);
    grid_sizer_4->Add(button_7, 0, wxALIGN_CENTER, 0);
    grid_sizer_4->Add(panel_9, 1, wxEXPAND, 0);
    grid_sizer_4->Add(panel_11, 1, wxEXPAND, 0);
    grid_sizer_4->Add(panel_10, 1, wxEXPAND, 0);
    notebook_pane_2->SetSizer(grid_sizer_4);

    // Page 3.
    auto* sizer_2 = new wxBoxSizer(wxHORIZONTAL);
    auto* grid_sizer_3 = new wxGridSizer(3, 3, 0, 0);
    grid_sizer_3->Add(panel_1, 1, wxEXPAND, 0);
    grid_sizer_3->Add(panel_3, 1, wxEXPAND, 0);
    grid_sizer_3->Add(panel_2, 1, wxEXPAND, 0);
    grid_sizer_3->Add(button_1, 0, wxALIGN_CENTER, 0);
    grid_sizer_3->Add(button_2, 0, wxALIGN_CENTER, 0);
    grid_sizer_3->Add(button_3, 0, wxALIGN_CENTER, 0);
    grid_sizer_3->Add(panel_5, 1, wxEXPAND, 0);
    grid_sizer_3->Add(button_4, 0, wxALIGN_CENTER, 0);
    grid_sizer_3->Add(panel_4, 1, wxEXPAND, 0);
    sizer_2->Add(grid_sizer_3, 1, wxEXPAND, 0);
    notebook_pane_3->SetSizer(sizer_2);

    notebook->AddPage(notebook_pane_1, wxS("格式化文件"));
    notebook->AddPage(notebook_pane_2, wxS("转化PDF"));
    notebook->AddPage(notebook_pane_3, wxS("替换页眉页脚"));

    auto* sizer_1 = new wxBoxSizer(wxVERTICAL);
    sizer_1->Add(notebook, 1, wxEXPAND, 0);
    SetSizer(sizer_1);
    Layout();
}

void MyFrame::information(const wxString& message)
{
    wxMessageDialog dialog(nullptr, message, wxS("Tips"), wxOK | wxICON_INFORMATION);
    dialog.ShowModal();
}

void MyFrame::OnClick_1(wxCommandEvent&) { choose_file_into(this, app::open_file, app::open_dir); }
void MyFrame::OnClick_2(wxCommandEvent&) { choose_folder_into(this, app::open_dir, app::open_file); }
void MyFrame::OnClick_6(wxCommandEvent&) { choose_file_into(this, app::open_file1, app::open_dir1); }
void MyFrame::OnClick_7(wxCommandEvent&) { choose_folder_into(this, app::open_dir1, app::open_file1); }
void MyFrame::OnClick_9(wxCommandEvent&) { choose_file_into(this, app::open_file2, app::open_dir2); }
void MyFrame::OnClick_10(wxCommandEvent&) { choose_folder_into(this, app::open_dir2, app::open_file2); }

// A start action: the run, watched for its progress, under the failure rule.
static void run_watched(wxWindow* frame, void (*run)())
{
    RunProgress progress(frame);
    app::guarded(run);
}

void MyFrame::OnClick_3(wxCommandEvent&) { run_watched(this, app::format_run); }
void MyFrame::OnClick_11(wxCommandEvent&) { run_watched(this, app::pdf_run); }
void MyFrame::OnClick_8(wxCommandEvent&) { run_watched(this, app::copy_run); }

void MyFrame::OnClick_5(wxCommandEvent&)
{
    if (auto path = choose_document(this))
        app::guarded([&] { app::choose_template(*path); });
}

void MyFrame::OnClick_4(wxCommandEvent&) { wxExit(); }

void MyFrame::OnCombo_1(wxCommandEvent& event)
{
    if (auto entry = selected_entry(event))
        app::font1 = *entry;
}

void MyFrame::OnCombo_2(wxCommandEvent& event)
{
    if (auto entry = selected_entry(event))
        app::font2 = *entry;
}

void MyFrame::OnCombo_3(wxCommandEvent& event)
{
    if (auto entry = selected_entry(event))
        if (auto points = fonts::sizeco(*entry))
            app::size1 = *points;
}

void MyFrame::OnCombo_4(wxCommandEvent& event)
{
    if (auto entry = selected_entry(event))
        if (auto points = fonts::sizeco(*entry))
            app::size2 = *points;
}

void MyFrame::OnCombo_5(wxCommandEvent& event)
{
    if (auto entry = selected_entry(event))
        app::font3 = *entry;
}

void MyFrame::OnCheck_1(wxCommandEvent& event) { app::bl = event.IsChecked(); }
void MyFrame::OnCheck_2(wxCommandEvent& event) { app::It = event.IsChecked(); }
void MyFrame::OnCheck_3(wxCommandEvent& event) { app::w2pdf = event.IsChecked(); }
