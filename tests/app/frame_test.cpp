// The main window as a user meets it: its controls, its layout before and
// after resizing, the dialogs of the choose actions, the option controls and
// the start buttons, driven through the real toolkit on a private display.
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/startup.h"
#include "app/state.h"
#include "docops/paths.h"
#include "docops/word/recording.h"

#include "gui_support.h"
#include "window_fixture.h"

#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using gui::settle;
using gui::utf8;

namespace {

// The texts in these tests are UTF-8. Naming that encoding here keeps the Chinese intact, where
// the plain wxString constructor would decode the bytes by the current locale.
wxString wx(const std::string& text) { return wxString::FromUTF8(text); }

// The exact class of a window or sizer, as wxWidgets names it.
std::string kind(const wxObject* object) { return utf8(object->GetClassInfo()->GetClassName()); }

// The cast is unchecked, so the running application object must be a MyApp.
MyApp& the_app() { return *static_cast<MyApp*>(wxTheApp); }

// Gives the window tests their user steps. Each step acts on `frame` through the toolkit and then
// lets events run with `settle`, so that the checks after it see the finished result.
class Window : public FreshWindow {
protected:
    // Controls on a page that is not selected are not on the screen, and a simulated mouse click
    // cannot reach them. Select the page with this before clicking on it.
    void show_page(size_t page)
    {
        frame->notebook->SetSelection(page);
        settle(150, [&] { return frame->notebook->GetPage(page)->IsShownOnScreen(); });
    }

    // A click of the mouse in the middle of a control, and what follows it.
    void click(wxWindow* control)
    {
        // The click only puts input events in motion; the control's handler runs while `settle`
        // lets the event loop work. Without that wait a check could run before the action.
        click_on(control);
        settle(200);
    }

    // Presses a choose button and answers the real chooser: `path` typed in
    // and confirmed, or the chooser left with Escape when it is empty; then
    // the message box with `message`, if one is given.
    void choose(wxButton* button, bool folder, const fs::path& path, const char* message = nullptr)
    {
        // The answers are queued before the click and in the order the dialogs come up: first the
        // chooser, then the message box. A modal dialog runs its own event loop, so its answer has
        // to be ready by the time it opens.
        gui::Dialogs dialogs;
        dialogs.expect(gui::chooser(dialogs, folder, frame, path.empty() ? "" : docops::path_to_utf8(path)));
        if (message)
            dialogs.expect(gui::message(wx(message)));
        click(button);
        // Waits until the queued dialogs have been answered, with a long limit for a slow chooser.
        // `dialogs` is a local object, so returning earlier would drop the answers while a dialog
        // is still open.
        settle(
            100, [&] { return dialogs.done(); }, 20000);
    }
};

// ---------------------------------------------------------------------------
// Start-up

TEST(StartUp, OnInitShowsTheMainWindowWithEmptyControlsAndTheDefaultsInForce)
{
    // A plain TEST has no fixture, so this reads the window that the application object itself
    // holds. The option values below are globals read as they stand: a test that ran earlier and
    // left them changed would make this one fail.
    MyFrame* frame = the_app().frame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetParent(), nullptr);
    EXPECT_EQ(utf8(frame->GetTitle()), "Quorvel--https://quorvel.example.org");
    EXPECT_EQ(frame->GetSize(), wxSize(600, 400));
    EXPECT_EQ(frame->notebook->GetSelection(), 0);

    // Nothing of the state is shown in the controls ...
    for (wxComboBox* box :
         {frame->combo_box_1, frame->combo_box_2, frame->combo_box_3, frame->combo_box_4, frame->combo_box_5}) {
        // The field is editable, so an empty text and a missing selection are two separate facts:
        // a box could show text that is no entry of its list.
        EXPECT_EQ(utf8(box->GetValue()), "");
        EXPECT_EQ(box->GetSelection(), wxNOT_FOUND);
    }
    for (wxCheckBox* box : {frame->checkbox_8, frame->checkbox_9, frame->checkbox_10})
        EXPECT_FALSE(box->IsChecked());
    // ... while the defaults are in force.
    EXPECT_EQ(app::font1, "宋体");
    // These are point texts, not size names: in the tables of `fonts`, 10.5 is paired with 五号 and
    // the title's 16 with 三号.
    EXPECT_EQ(app::size1, "10.5");
    EXPECT_EQ(app::font2, "黑体");
    EXPECT_EQ(app::size2, "16");
    EXPECT_EQ(app::font3, "Times New Roman");
    EXPECT_FALSE(app::bl);
    EXPECT_FALSE(app::It);
    EXPECT_FALSE(app::w2pdf);
    for (auto* slot :
         {&app::open_file, &app::open_dir, &app::open_file1, &app::open_dir1, &app::open_file2, &app::open_dir2})
        EXPECT_FALSE(slot->has_value());
}

// ---------------------------------------------------------------------------
// The controls

struct Control {
    // Serves only to name the control in the trace of a failed check.
    const char* member;
    // Null where the frame has no member for the control, as with the static labels. Such a
    // control is recognised by its place, class and label alone.
    wxWindow* window;
    // Compared by class name, so a control of a derived class does not pass as its base.
    wxClassInfo* kind;
    // Ignored for a wxPanel, so the empty text given for the panels checks nothing.
    std::string label;
};

// Compares a page's children with the expected list position by position. The toolkit appends a
// new child to its parent's list, so the position stands for the order of creation, and moving a
// constructor call in the window breaks this check. A failed ASSERT leaves this helper but not the
// test that called it.
void expect_children(wxWindow* page, const std::vector<Control>& expected)
{
    const wxWindowList& children = page->GetChildren();
    // Has to come before the loop: `expected` is indexed once per child, and a page with more
    // children than expected would read past its end.
    ASSERT_EQ(children.size(), expected.size());
    size_t i = 0;
    for (wxWindow* child : children) {
        const Control& c = expected[i++];
        SCOPED_TRACE(c.member);
        if (c.window) {
            EXPECT_EQ(child, c.window) << "creation order";
        }
        // `child` is a plain wxWindow pointer here; the run-time class information gives the class
        // it was really made as.
        EXPECT_EQ(kind(child), utf8(c.kind->GetClassName()));
        if (c.kind != wxCLASSINFO(wxPanel)) {
            EXPECT_EQ(utf8(child->GetLabel()), c.label);
        }
        // For wxID_ANY the toolkit hands out an id from this range, while a fixed id such as
        // wxID_OK lies outside it.
        EXPECT_TRUE(child->GetId() >= wxID_AUTO_LOWEST && child->GetId() <= wxID_AUTO_HIGHEST)
            << "made with wxID_ANY, got " << child->GetId();
        EXPECT_TRUE(child->IsEnabled());
        EXPECT_TRUE(child->IsShown());
    }
}

// Keeps the order of the list, so comparing the result also checks the order in which the entries
// are offered.
std::vector<std::string> entries(wxComboBox* box)
{
    std::vector<std::string> out;
    for (const wxString& s : box->GetStrings())
        out.push_back(utf8(s));
    return out;
}

// Works from the outside in: the frame, its notebook, the three pages, then the children of each
// page. It checks what exists and in which order; the sizer and geometry tests below check where
// things stand.
TEST_F(Window, HasItsNotebookPagesAndControlsInOrder)
{
    EXPECT_EQ(frame->GetSize(), wxSize(600, 400));
    EXPECT_TRUE(frame->HasFlag(wxRESIZE_BORDER));
    // Masking with the default style and comparing with that same style demands each of its bits,
    // yet lets the frame carry further ones.
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxDEFAULT_FRAME_STYLE, long(wxDEFAULT_FRAME_STYLE));
    // wxDefaultSize means that no smallest size is set. The test that shrinks the window to 320 x
    // 200 depends on this, since a minimum on the frame could stop the resize.
    EXPECT_EQ(frame->GetMinSize(), wxDefaultSize);
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
    EXPECT_EQ(frame->GetToolBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar(), nullptr);
    EXPECT_FALSE(frame->GetIcon().IsOk());

    // Exactly one child, so `front()` below is valid and nothing else shares the frame's client
    // area with the notebook.
    ASSERT_EQ(frame->GetChildren().size(), 1u);
    EXPECT_EQ(frame->GetChildren().front(), frame->notebook);
    EXPECT_EQ(kind(frame->notebook), "wxNotebook");
    EXPECT_TRUE(frame->notebook->HasFlag(wxNB_BOTTOM));
    EXPECT_EQ(frame->notebook->GetSelection(), 0);

    // The position in this list is the page index that `show_page` and the `page` fields of the
    // later tables use: 0 formats, 1 converts to PDF, 2 replaces headers and footers.
    const std::vector<std::pair<wxPanel*, std::string>> pages{
        {frame->notebook_pane_1, "格式化文件"},
        {frame->notebook_pane_2, "转化PDF"},
        {frame->notebook_pane_3, "替换页眉页脚"},
    };
    ASSERT_EQ(frame->notebook->GetPageCount(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(frame->notebook->GetPage(i), pages[i].first);
        EXPECT_EQ(pages[i].first->GetParent(), frame->notebook);
        EXPECT_EQ(kind(pages[i].first), "wxPanel");
        EXPECT_EQ(utf8(frame->notebook->GetPageText(i)), pages[i].second);
    }

    auto* box = wxCLASSINFO(wxComboBox);
    auto* check = wxCLASSINFO(wxCheckBox);
    auto* button = wxCLASSINFO(wxButton);
    auto* panel = wxCLASSINFO(wxPanel);
    auto* text = wxCLASSINFO(wxStaticText);
    {
        SCOPED_TRACE("page 1");
        // Creation order differs from the order on the screen. The three labels are made last, yet
        // they stand in cells 1, 5 and 9 of the grid, and combo_box_3 comes before combo_box_2
        // because it sits beside combo_box_1.
        expect_children(frame->notebook_pane_1, {
                                                    {"checkbox_8", frame->checkbox_8, check, "粗体"},
                                                    {"combo_box_1", frame->combo_box_1, box, ""},
                                                    {"combo_box_3", frame->combo_box_3, box, ""},
                                                    {"checkbox_9", frame->checkbox_9, check, "斜体"},
                                                    {"combo_box_2", frame->combo_box_2, box, ""},
                                                    {"combo_box_4", frame->combo_box_4, box, ""},
                                                    {"checkbox_10", frame->checkbox_10, check, "同时转换PDF"},
                                                    {"combo_box_5", frame->combo_box_5, box, ""},
                                                    {"button_14", frame->button_14, button, "单文件"},
                                                    {"button_15", frame->button_15, button, "文件夹"},
                                                    {"button_16", frame->button_16, button, "格式化"},
                                                    {"button_17", frame->button_17, button, "退出"},
                                                    {"label_3", nullptr, text, "中文字体"},
                                                    {"label_4", nullptr, text, "标题字体"},
                                                    {"label_5", nullptr, text, "英文字体"},
                                                });
    }
    {
        SCOPED_TRACE("page 2");
        // The member numbers do not follow the order here: panel_11 is made before panel_10, and
        // the same two stand in that order in the bottom row.
        expect_children(frame->notebook_pane_2, {
                                                    {"panel_6", frame->panel_6, panel, ""},
                                                    {"panel_7", frame->panel_7, panel, ""},
                                                    {"panel_8", frame->panel_8, panel, ""},
                                                    {"button_5", frame->button_5, button, "打开单文件"},
                                                    {"button_6", frame->button_6, button, "打开文件夹"},
                                                    {"button_7", frame->button_7, button, "开始转换"},
                                                    {"panel_9", frame->panel_9, panel, ""},
                                                    {"panel_11", frame->panel_11, panel, ""},
                                                    {"panel_10", frame->panel_10, panel, ""},
                                                });
    }
    {
        SCOPED_TRACE("page 3");
        // As on the other pages the numbers are no guide: panel_3 precedes panel_2, and button_4
        // is made between panel_5 and panel_4, which is also its place in the bottom row.
        expect_children(frame->notebook_pane_3, {
                                                    {"panel_1", frame->panel_1, panel, ""},
                                                    {"panel_3", frame->panel_3, panel, ""},
                                                    {"panel_2", frame->panel_2, panel, ""},
                                                    {"button_1", frame->button_1, button, "选择模板"},
                                                    {"button_2", frame->button_2, button, "选择单文件"},
                                                    {"button_3", frame->button_3, button, "选择文件夹"},
                                                    {"panel_5", frame->panel_5, panel, ""},
                                                    {"button_4", frame->button_4, button, "开始COPY"},
                                                    {"panel_4", frame->panel_4, panel, ""},
                                                });
    }
    // The panels have no content; they take up grid cells so that the buttons fall into the
    // intended rows and columns.
    for (wxPanel* empty :
         {frame->panel_1, frame->panel_2, frame->panel_3, frame->panel_4, frame->panel_5, frame->panel_6,
          frame->panel_7, frame->panel_8, frame->panel_9, frame->panel_10, frame->panel_11})
        EXPECT_TRUE(empty->GetChildren().empty());

    // The lists are written out instead of being taken from `fonts::fonts` and `fonts::sizes`, so
    // that a dropped, renamed or reordered table entry makes the test fail.
    const std::vector<std::string> faces{"宋体", "黑体", "仿宋", "楷体", "华文细黑", "华文新魏", "华文隶书"};
    const std::vector<std::string> sizes{"八号", "七号", "小六", "六号", "小五", "五号", "小四", "四号",
                                         "小三", "三号", "小二", "二号", "小一", "一号", "小初", "初号"};
    // Both face boxes offer the same list and both size boxes do too; the box for the English font
    // has a single entry.
    const std::vector<std::pair<wxComboBox*, std::vector<std::string>>> boxes{
        {frame->combo_box_1, faces},
        {frame->combo_box_3, sizes},
        {frame->combo_box_2, faces},
        {frame->combo_box_4, sizes},
        {frame->combo_box_5, {"Times New Roman"}},
    };
    for (const auto& [combo, list] : boxes) {
        EXPECT_EQ(entries(combo), list);
        EXPECT_EQ(utf8(combo->GetValue()), "") << "the field starts empty";
        EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
        EXPECT_FALSE(combo->HasFlag(wxCB_READONLY)) << "the field is editable";
        EXPECT_TRUE(combo->IsEditable());
    }
    for (wxCheckBox* c : {frame->checkbox_8, frame->checkbox_9, frame->checkbox_10})
        EXPECT_FALSE(c->IsChecked());
    // The sizer neither stretches nor centres these four buttons, so this minimum is what gives
    // them the 60 x 30 rectangles the geometry test looks for.
    for (wxButton* b : {frame->button_14, frame->button_15, frame->button_16, frame->button_17})
        EXPECT_EQ(b->GetMinSize(), wxSize(60, 30));
}

// ---------------------------------------------------------------------------
// Sizers: which sizer holds what, with which proportion and flags.

enum Holds { a_window, a_label, a_sizer };
// One expected grid cell. The place in the list is the cell's index, counted along the rows.
struct Cell {
    wxWindow* window; // the member in the cell, if it is one
    // Selects the comparison: a_window compares the pointer, a_label only the class of the window,
    // and a_sizer only that a nested sizer is there. `window` is not read for the last two.
    Holds holds;
    int proportion;
    // Compared as a whole, so a surplus flag fails just as a missing one does.
    int flags;
};

// Checks a gapless grid against its expected cells. A grid sizer fills its rows from left to
// right, so item i stands in row i / cols and column i % cols: with four columns, item 6 is in row
// 1, column 2, both counted from 0.
void expect_grid(wxSizer* sizer, int rows, int cols, const std::vector<Cell>& cells)
{
    // The cast also accepts classes derived from wxGridSizer, such as wxFlexGridSizer, whose rows
    // and columns may differ in size. The comparison of the class name below rules those out. A
    // null `sizer` gives null here and ends the check.
    auto* grid = dynamic_cast<wxGridSizer*>(sizer);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(kind(grid), "wxGridSizer");
    EXPECT_EQ(grid->GetRows(), rows);
    EXPECT_EQ(grid->GetCols(), cols);
    EXPECT_EQ(grid->GetVGap(), 0);
    EXPECT_EQ(grid->GetHGap(), 0);
    // Stops before the loop when the counts differ, because the loop takes one sizer item for each
    // expected cell.
    ASSERT_EQ(grid->GetItemCount(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        wxSizerItem* item = grid->GetItem(i);
        switch (cells[i].holds) {
        case a_window: EXPECT_EQ(item->GetWindow(), cells[i].window); break;
        case a_label: EXPECT_EQ(kind(item->GetWindow()), "wxStaticText"); break;
        case a_sizer: EXPECT_TRUE(item->IsSizer()); break;
        }
        EXPECT_EQ(item->GetProportion(), cells[i].proportion);
        EXPECT_EQ(item->GetFlag(), cells[i].flags);
        EXPECT_EQ(item->GetBorder(), 0);
    }
}

// Unwraps a box sizer that holds a single nested sizer and returns that sizer, or null if the
// shape is different. It uses EXPECT with explicit returns because the ASSERT macros work only in
// functions that return void. A null result passed on to `expect_grid` is reported there as a
// failure.
wxSizer* only_item_of_box(wxSizer* sizer, int orientation)
{
    auto* box = dynamic_cast<wxBoxSizer*>(sizer);
    EXPECT_NE(box, nullptr);
    if (!box)
        return nullptr;
    EXPECT_EQ(kind(box), "wxBoxSizer");
    EXPECT_EQ(box->GetOrientation(), orientation);
    EXPECT_EQ(box->GetItemCount(), 1u);
    if (box->GetItemCount() != 1)
        return nullptr;
    // A bare 0 could also be read as a null window or sizer pointer, for which GetItem has
    // overloads; the cast selects the overload that takes an index.
    wxSizerItem* item = box->GetItem(size_t(0));
    EXPECT_EQ(item->GetProportion(), 1);
    EXPECT_EQ(item->GetFlag(), wxEXPAND);
    EXPECT_EQ(item->GetBorder(), 0);
    return item->GetSizer();
}

TEST_F(Window, LaysOutEachPageWithItsGridSizer)
{
    // The frame: a vertical box with the notebook.
    {
        auto* box = dynamic_cast<wxBoxSizer*>(frame->GetSizer());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetOrientation(), wxVERTICAL);
        ASSERT_EQ(box->GetItemCount(), 1u);
        EXPECT_EQ(box->GetItem(size_t(0))->GetWindow(), frame->notebook);
        EXPECT_EQ(box->GetItem(size_t(0))->GetProportion(), 1);
        EXPECT_EQ(box->GetItem(size_t(0))->GetFlag(), wxEXPAND);
    }
    // Page 1. The check boxes carry wxEXPAND alone (see do_layout); the
    // combo boxes fill their cells' width at their own height.
    const int centre = wxALIGN_CENTER;
    // wxALIGN_CENTER consists of a horizontal and a vertical part. Only the vertical part is
    // combined with wxEXPAND here, so the width still follows the cell.
    const int wide = wxEXPAND | wxALIGN_CENTER_VERTICAL;
    {
        SCOPED_TRACE("grid_sizer_1");
        // Each row reads check box, label, face box, size box. The third row has no size box; its
        // last cell, index 11, holds the nested sizer with the four buttons.
        expect_grid(frame->notebook_pane_1->GetSizer(), 3, 4,
                    {
                        {frame->checkbox_8, a_window, 0, wxEXPAND},
                        {nullptr, a_label, 0, centre},
                        {frame->combo_box_1, a_window, 0, wide},
                        {frame->combo_box_3, a_window, 0, wide},
                        {frame->checkbox_9, a_window, 0, wxEXPAND},
                        {nullptr, a_label, 0, centre},
                        {frame->combo_box_2, a_window, 0, wide},
                        {frame->combo_box_4, a_window, 0, wide},
                        {frame->checkbox_10, a_window, 0, wxEXPAND},
                        {nullptr, a_label, 0, centre},
                        {frame->combo_box_5, a_window, 0, wide},
                        {nullptr, a_sizer, 1, wxEXPAND},
                    });
    }
    // The labels sit in column 2 (the window of those cells, checked apart
    // because the frame holds no member for them).
    wxGridSizer* grid_1 = static_cast<wxGridSizer*>(frame->notebook_pane_1->GetSizer());
    // With four columns the label of row r has index r * 4 + 1, which gives 1, 5 and 9. The null
    // check comes first because `kind` dereferences its argument.
    for (size_t i : {1, 5, 9}) {
        ASSERT_NE(grid_1->GetItem(i)->GetWindow(), nullptr);
        EXPECT_EQ(kind(grid_1->GetItem(i)->GetWindow()), "wxStaticText");
    }
    EXPECT_EQ(utf8(grid_1->GetItem(size_t(1))->GetWindow()->GetLabel()), "中文字体");
    EXPECT_EQ(utf8(grid_1->GetItem(size_t(5))->GetWindow()->GetLabel()), "标题字体");
    EXPECT_EQ(utf8(grid_1->GetItem(size_t(9))->GetWindow()->GetLabel()), "英文字体");
    {
        SCOPED_TRACE("sizer_9 / grid_sizer_2");
        // Cell 11 does not hold the button grid directly: a horizontal box sizer lies in between
        // and has to be unwrapped first.
        wxSizer* grid_2 = only_item_of_box(grid_1->GetItem(size_t(11))->GetSizer(), wxHORIZONTAL);
        // Flags of 0 mean neither stretching nor centring, so each button stays at the top left of
        // its quarter at its own size.
        expect_grid(grid_2, 2, 2,
                    {
                        {frame->button_14, a_window, 0, 0},
                        {frame->button_15, a_window, 0, 0},
                        {frame->button_16, a_window, 0, 0},
                        {frame->button_17, a_window, 0, 0},
                    });
    }
    {
        SCOPED_TRACE("grid_sizer_4");
        expect_grid(frame->notebook_pane_2->GetSizer(), 3, 3,
                    {
                        {frame->panel_6, a_window, 1, wxEXPAND},
                        {frame->panel_7, a_window, 1, wxEXPAND},
                        {frame->panel_8, a_window, 1, wxEXPAND},
                        {frame->button_5, a_window, 0, centre},
                        {frame->button_6, a_window, 0, centre},
                        {frame->button_7, a_window, 0, centre},
                        {frame->panel_9, a_window, 1, wxEXPAND},
                        {frame->panel_11, a_window, 1, wxEXPAND},
                        {frame->panel_10, a_window, 1, wxEXPAND},
                    });
    }
    {
        SCOPED_TRACE("sizer_2 / grid_sizer_3");
        // On this page the box sizer is the page's own sizer and the grid lies one level below it,
        // unlike the first two pages, where the page holds its grid directly.
        wxSizer* grid_3 = only_item_of_box(frame->notebook_pane_3->GetSizer(), wxHORIZONTAL);
        expect_grid(grid_3, 3, 3,
                    {
                        {frame->panel_1, a_window, 1, wxEXPAND},
                        {frame->panel_3, a_window, 1, wxEXPAND},
                        {frame->panel_2, a_window, 1, wxEXPAND},
                        {frame->button_1, a_window, 0, centre},
                        {frame->button_2, a_window, 0, centre},
                        {frame->button_3, a_window, 0, centre},
                        {frame->panel_5, a_window, 1, wxEXPAND},
                        {frame->button_4, a_window, 0, centre},
                        {frame->panel_4, a_window, 1, wxEXPAND},
                    });
    }
}

// ---------------------------------------------------------------------------
// Geometry: where the controls end up on the screen.

// The cells of a grid sizer with no gaps, from its place and size.
std::vector<wxRect> cells_of(wxGridSizer* grid)
{
    // Repeats the sizer's own arithmetic, whole-number division included. A grid 598 pixels wide
    // with 4 columns gets cells of 149, and the 2 pixels left over stay unused at the right. It
    // needs a grid with both counts set, since a count of 0 would divide by zero.
    const wxPoint at = grid->GetPosition();
    const wxSize size = grid->GetSize();
    const int w = size.x / grid->GetCols(), h = size.y / grid->GetRows();
    std::vector<wxRect> cells;
    // Rows outside and columns inside, so the index of a rectangle equals the index of the sizer
    // item in that cell. The cell numbers in the geometry checks rest on this.
    for (int r = 0; r < grid->GetRows(); ++r)
        for (int c = 0; c < grid->GetCols(); ++c)
            cells.emplace_back(at.x + c * w, at.y + r * h, w, h);
    return cells;
}

// Rectangles are compared in this form so that a failed check prints readable numbers: a 60 x 30
// button in the corner gives "0,0 60x30".
std::string text(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Both rectangles are in the coordinates of the page: a window's place is relative to its parent,
// and the sizer that made the cell belongs to the same page.
void expect_fills(wxWindow* window, const wxRect& cell)
{
    EXPECT_EQ(text(window->GetRect()), text(cell)) << utf8(window->GetLabel());
}

// A combo box: its own height, the cell's width, centred in the cell.
void expect_fills_width(wxWindow* window, const wxRect& cell)
{
    // Checks the two directions by different rules. The height must be the natural one and less
    // than the cell's, which shows that the box was not stretched; left edge and width must match
    // the cell exactly.
    const wxRect r = window->GetRect();
    EXPECT_EQ(r.height, window->GetBestSize().y) << "natural height";
    EXPECT_LT(r.height, cell.height);
    EXPECT_EQ(r.x, cell.x);
    EXPECT_EQ(r.width, cell.width);
    // One pixel of difference is allowed because halving drops the remainder. A box 33 high in a
    // cell 124 high at y 0 is placed at 45; its middle comes out as 45 + 16 = 61, the cell's as
    // 62.
    EXPECT_LE(std::abs((r.y + r.height / 2) - (cell.y + cell.height / 2)), 1) << text(r) << " in " << text(cell);
}

// Demands the natural size in both directions, so a control that fills its cell fails even though
// its middle is right. The tolerance of one pixel covers the rounding of halves, as for the combo
// boxes.
void expect_centred(wxWindow* window, const wxRect& cell)
{
    const wxRect r = window->GetRect();
    EXPECT_EQ(r.GetSize(), window->GetBestSize()) << "natural size: " << utf8(window->GetLabel());
    EXPECT_LE(std::abs((r.x + r.width / 2) - (cell.x + cell.width / 2)), 1)
        << utf8(window->GetLabel()) << " in " << text(cell) << ": " << text(r);
    EXPECT_LE(std::abs((r.y + r.height / 2) - (cell.y + cell.height / 2)), 1)
        << utf8(window->GetLabel()) << " in " << text(cell) << ": " << text(r);
}

// Measures the result of the layout instead of the sizer settings. The expected rectangles are
// computed from the sizes the window has at that moment, so the same checks serve any window size
// that has room for the controls.
class Geometry : public Window {
protected:
    void check_all_pages(const char* when)
    {
        // Puts the window size into the message of a failed check, as the tests run these checks
        // at more than one size.
        SCOPED_TRACE(when);
        // The notebook fills the frame; each page's grid fills the page.
        EXPECT_EQ(text(frame->notebook->GetRect()), text(wxRect(wxPoint(0, 0), frame->GetClientSize())));

        // The page is brought to the front before its rectangles are read, so that whatever layout
        // comes with showing it has been done.
        show_page(0);
        {
            SCOPED_TRACE("page 1");
            wxPanel* page = frame->notebook_pane_1;
            auto* grid = static_cast<wxGridSizer*>(page->GetSizer());
            EXPECT_EQ(text(wxRect(grid->GetPosition(), grid->GetSize())),
                      text(wxRect(wxPoint(0, 0), page->GetClientSize())));
            const auto cells = cells_of(grid);
            ASSERT_EQ(cells.size(), 12u);
            // Guards the comparisons below against a page that has not been laid out, where cells
            // of almost no size could match by accident.
            EXPECT_GT(cells[0].width, 60);
            EXPECT_GT(cells[0].height, 60);
            // Check boxes fill their cells, combo boxes their width, labels are centred.
            wxWindow* const fill[] = {frame->checkbox_8, frame->checkbox_9, frame->checkbox_10};
            // Parallel to `fill`: the control at position i belongs in the cell numbered here.
            // Cells 0, 4 and 8 are the first column of the three rows.
            const int fill_cell[] = {0, 4, 8};
            for (size_t i = 0; i < std::size(fill); ++i)
                expect_fills(fill[i], cells[fill_cell[i]]);
            wxWindow* const wide[] = {frame->combo_box_1, frame->combo_box_3, frame->combo_box_2, frame->combo_box_4,
                                      frame->combo_box_5};
            // Parallel to `wide`, whose order is that of the grid: combo_box_3 stands beside
            // combo_box_1 in cells 2 and 3, and combo_box_4 beside combo_box_2 in cells 6 and 7.
            const int wide_cell[] = {2, 3, 6, 7, 10};
            for (size_t i = 0; i < std::size(wide); ++i) {
                SCOPED_TRACE("combo box in cell " + std::to_string(wide_cell[i]));
                expect_fills_width(wide[i], cells[wide_cell[i]]);
            }
            for (size_t i : {1, 5, 9})
                expect_centred(grid->GetItem(i)->GetWindow(), cells[i]);
            // The four buttons: 60 x 30 at the top left of their quarters of the last cell.
            const wxRect last = cells[11];
            // Whole-number halves, as the nested 2 x 2 grid divides its space. A last cell of 149
            // x 113 gives quarters of 74 x 56, so button_17 starts 74 to the right of and 56 below
            // the corner of that cell.
            const int qw = last.width / 2, qh = last.height / 2;
            const std::pair<wxButton*, wxPoint> buttons[] = {
                {frame->button_14, {last.x, last.y}},
                {frame->button_15, {last.x + qw, last.y}},
                {frame->button_16, {last.x, last.y + qh}},
                {frame->button_17, {last.x + qw, last.y + qh}},
            };
            for (const auto& [b, corner] : buttons)
                EXPECT_EQ(text(b->GetRect()), text(wxRect(corner, wxSize(60, 30)))) << utf8(b->GetLabel());
        }
        show_page(1);
        {
            SCOPED_TRACE("page 2");
            wxPanel* page = frame->notebook_pane_2;
            auto* grid = static_cast<wxGridSizer*>(page->GetSizer());
            EXPECT_EQ(text(wxRect(grid->GetPosition(), grid->GetSize())),
                      text(wxRect(wxPoint(0, 0), page->GetClientSize())));
            const auto cells = cells_of(grid);
            ASSERT_EQ(cells.size(), 9u);
            wxPanel* const panels[] = {frame->panel_6, frame->panel_7,  frame->panel_8,
                                       frame->panel_9, frame->panel_11, frame->panel_10};
            // The top and bottom rows. Cells 3 to 5 between them hold the buttons checked below.
            const int panel_cell[] = {0, 1, 2, 6, 7, 8};
            for (size_t i = 0; i < std::size(panels); ++i)
                expect_fills(panels[i], cells[panel_cell[i]]);
            expect_centred(frame->button_5, cells[3]);
            expect_centred(frame->button_6, cells[4]);
            expect_centred(frame->button_7, cells[5]);
            // "开始转换" stands in the middle row to the right of the two choices.
            EXPECT_GT(frame->button_7->GetPosition().x, frame->button_6->GetRect().GetRight());
            // Strictly to the right of the neighbour's right edge, so the buttons must not overlap
            // either.
            EXPECT_GT(frame->button_6->GetPosition().x, frame->button_5->GetRect().GetRight());
        }
        show_page(2);
        {
            SCOPED_TRACE("page 3");
            wxPanel* page = frame->notebook_pane_3;
            wxSizer* box = page->GetSizer();
            // Reaches through the box sizer to the grid, which still has to cover the whole page
            // because the box gives its single item all the space.
            auto* grid = static_cast<wxGridSizer*>(box->GetItem(size_t(0))->GetSizer());
            EXPECT_EQ(text(wxRect(grid->GetPosition(), grid->GetSize())),
                      text(wxRect(wxPoint(0, 0), page->GetClientSize())));
            const auto cells = cells_of(grid);
            ASSERT_EQ(cells.size(), 9u);
            wxPanel* const panels[] = {frame->panel_1, frame->panel_3, frame->panel_2, frame->panel_5, frame->panel_4};
            // Cell 7 is left out of the bottom row because button_4 stands there, between panel_5
            // and panel_4.
            const int panel_cell[] = {0, 1, 2, 6, 8};
            for (size_t i = 0; i < std::size(panels); ++i)
                expect_fills(panels[i], cells[panel_cell[i]]);
            expect_centred(frame->button_1, cells[3]);
            expect_centred(frame->button_2, cells[4]);
            expect_centred(frame->button_3, cells[5]);
            expect_centred(frame->button_4, cells[7]);
            // "开始COPY" alone in the middle of the bottom row, below "选择单文件".
            EXPECT_GT(frame->button_4->GetPosition().y, frame->button_2->GetRect().GetBottom());
        }
        // Leaves the first page in front. The callers read the size of notebook_pane_1 afterwards
        // and should meet it as the shown page.
        show_page(0);
    }
};

// Runs the same checks at two sizes. The second run shows that the controls follow the window and
// do not merely fit its first size.
TEST_F(Geometry, CellsShareEachPageEquallyAtTheStartAndAfterEnlarging)
{
    check_all_pages("600 x 400");
    const wxSize page_before = frame->notebook_pane_1->GetClientSize();

    frame->SetSize(wxSize(1000, 700));
    // The display server carries out a resize in its own time, so the test waits until the frame
    // reports the new size before it measures anything.
    ASSERT_TRUE(settle(200, [&] { return frame->GetSize() == wxSize(1000, 700); })) << "resize";
    const wxSize page_after = frame->notebook_pane_1->GetClientSize();
    // Tabs and borders take the same space at both sizes and cancel out, so the page must gain
    // exactly what the frame gains: 1000 - 600 = 400 across and 700 - 400 = 300 down.
    EXPECT_EQ(page_after.x - page_before.x, 400);
    EXPECT_EQ(page_after.y - page_before.y, 300);
    check_all_pages("1000 x 700");
}

TEST_F(Geometry, AWindowTooSmallForTheControlsShowsPartOfThemUnsqueezed)
{
    // The smallest size is asked from the sizer because the frame itself has no minimum. It
    // depends on fonts and theme, so it is measured and not written down as a number.
    const wxSize smallest = frame->GetSizer()->GetMinSize();
    // The last step of this test needs the controls to fit: at 600 x 400 the notebook has to match
    // the client area again, which a larger smallest size would prevent.
    ASSERT_LT(smallest.x, 598) << "the window's own size fits the controls";
    ASSERT_LT(smallest.y, 375);
    frame->SetSize(wxSize(320, 200));
    ASSERT_TRUE(settle(200, [&] { return frame->GetSize() == wxSize(320, 200); })) << "resize";
    // The notebook keeps the smallest size the controls can be drawn at ...
    const wxSize client = frame->GetClientSize();
    // Each direction is decided by itself. If the smallest size were 400 x 150 and the client area
    // 320 x 200, the notebook would be 400 x 200, cut off at the right but filling the height.
    EXPECT_EQ(frame->notebook->GetSize(), wxSize(std::max(client.x, smallest.x), std::max(client.y, smallest.y)));
    // ... so that no check box is narrower than its label.
    for (wxCheckBox* box : {frame->checkbox_8, frame->checkbox_9, frame->checkbox_10})
        EXPECT_GE(box->GetSize().x, box->GetBestSize().x) << utf8(box->GetLabel());

    // Growing the window again must bring back the ordinary layout, with nothing left over from
    // the time the notebook was larger than the frame.
    frame->SetSize(wxSize(600, 400));
    ASSERT_TRUE(settle(200, [&] { return frame->GetSize() == wxSize(600, 400); })) << "resize";
    check_all_pages("600 x 400 again");
}

// ---------------------------------------------------------------------------
// The choose actions, through their dialogs.

using Slot = std::optional<fs::path>;

// One choose button and what a confirmed choice does to the state. The tests run over a table of
// these, so a further choose button needs only a further row.
struct Choice {
    // Used for the trace and also compared with the button's real label, so a row that names the
    // wrong button is noticed.
    const char* label;
    // A pointer to member, because the table exists before any window does. `frame->*c.button`
    // finds the button in the window of the running test.
    wxButton* MyFrame::*button;
    size_t page;
    // Whether the button opens the folder chooser or the file chooser; it also decides which of
    // the two prepared paths is chosen.
    bool folder;
    // The slot that receives the chosen path.
    Slot* set;
    // The other slot of the same tab, which a confirmed choice empties, so that a file and a
    // folder do not both stay chosen.
    Slot* clear;
    const char* message;
};

// Mind the numbering of the slots: the second page, index 1, uses open_file2 and open_dir2, while
// the third, index 2, uses open_file1 and open_dir1. The template button is not listed, because
// its choice opens a document instead of filling a slot.
const Choice choices[] = {
    {"单文件", &MyFrame::button_14, 0, false, &app::open_file, &app::open_dir, "选择文件完成"},
    {"文件夹", &MyFrame::button_15, 0, true, &app::open_dir, &app::open_file, "选择文件夹完成"},
    {"打开单文件", &MyFrame::button_5, 1, false, &app::open_file2, &app::open_dir2, "选择文件完成"},
    {"打开文件夹", &MyFrame::button_6, 1, true, &app::open_dir2, &app::open_file2, "选择文件夹完成"},
    {"选择单文件", &MyFrame::button_2, 2, false, &app::open_file1, &app::open_dir1, "选择文件完成"},
    {"选择文件夹", &MyFrame::button_3, 2, true, &app::open_dir1, &app::open_file1, "选择文件夹完成"},
};

// Used to compare the whole state before and after an action. A slot missing here could change
// without these tests noticing.
Slot* const all_slots[] = {&app::open_file, &app::open_dir,   &app::open_file2,
                           &app::open_dir2, &app::open_file1, &app::open_dir1};

// Adds a real file and a real folder in a temporary directory of the test's own, because the
// choosers of the toolkit work on the file system.
class Choose : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/quorvel-choose-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        // Names as users have them: Chinese, with blanks.
        document = base / fs::path(u8"季度 报告.docx");
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // from here on. Its content is no real document; these tests need only its name.
        std::ofstream(document) << "x";
        folder = base / fs::path(u8"文件夹 甲");
        fs::create_directory(folder);
    }
    void TearDown() override
    {
        // Undoes the set-up in reverse: first the files made here, then the window of the base
        // fixture.
        fs::remove_all(base);
        Window::TearDown();
    }

    // Every slot holds a value of its own, so that any change shows.
    static void mark_all_slots()
    {
        // The slot's index becomes the file name, so open_dir2 at index 3 holds /before/3.
        // Distinct values also reveal two slots that were swapped.
        for (size_t i = 0; i < std::size(all_slots); ++i)
            *all_slots[i] = fs::path("/before") / std::to_string(i);
    }

    // `document` and `folder` lie inside `base`, so removing `base` removes both.
    fs::path base, document, folder;
};

TEST_F(Choose, AConfirmedChoiceSetsItsSlotClearsTheOtherAndSaysSo)
{
    // One window serves the whole table, so each choice after the first is made with the traces of
    // earlier ones behind it.
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.label);
        show_page(c.page);
        wxButton* button = frame->*c.button;
        ASSERT_EQ(utf8(button->GetLabel()), c.label);
        // Fills the slots anew for each row. With an empty slot to begin with, the check that the
        // other one is cleared would pass without anything having happened.
        mark_all_slots();
        std::vector<Slot> before;
        for (Slot* slot : all_slots)
            before.push_back(*slot);

        const fs::path chosen = c.folder ? folder : document;
        choose(button, c.folder, chosen, c.message);

        // Has to be an ASSERT, since the next line dereferences the stored path.
        ASSERT_TRUE(c.set->has_value());
        EXPECT_EQ(*c.set, chosen) << docops::path_to_utf8(**c.set);
        EXPECT_FALSE(c.clear->has_value());
        // The two slots of the tab in use were checked above; the four of the other tabs must
        // still hold their marks.
        for (size_t i = 0; i < std::size(all_slots); ++i)
            if (all_slots[i] != c.set && all_slots[i] != c.clear) {
                EXPECT_EQ(*all_slots[i], before[i]) << "another tab's slot changed";
            }
    }
}

TEST_F(Choose, ALeftDialogChangesNothingAndSaysNothing)
{
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.label);
        show_page(c.page);
        // Two starting states, because each hides something: with empty slots an unwanted clearing
        // would not show, and with filled ones a slot set to an empty choice is easier to tell
        // from a kept one.
        for (bool empty_slots : {true, false}) {
            if (empty_slots)
                app::set_defaults();
            else
                mark_all_slots();
            std::vector<Slot> before;
            for (Slot* slot : all_slots)
                before.push_back(*slot);
            // An empty path leaves the chooser with Escape, and no message is queued, since a
            // choice that was not made is not announced.
            choose(frame->*c.button, c.folder, {});
            for (size_t i = 0; i < std::size(all_slots); ++i)
                EXPECT_EQ(*all_slots[i], before[i]);
        }
    }
}

// The dialogs give a path as text made by the toolkit's file-name
// conversion; the path the window keeps names the same file, byte for byte,
// also where the name is not valid UTF-8 or holds a backslash.
TEST_F(Choose, APathFromADialogKeepsTheBytesOfItsName)
{
    for (const std::string name : {"/tmp/\xff\xfe\xe6\x8a\xa5.doc", "/tmp/a\\b.docx", "/tmp/季度 报告.docx"}) {
        // Turns the bytes into text with the toolkit's file-name conversion, so that `path_of`
        // gets what a dialog would hand it.
        const wxString given(name.c_str(), *wxConvFileName);
        // `native()` gives the stored bytes themselves, with no conversion that could hide a
        // changed one.
        EXPECT_EQ(path_of(given).native(), name);
    }
}

// "Open with" from a file manager, or `quorvel FILE`: the first tab's choice,
// as 单文件 or 文件夹 makes it, with its message; a name relative to the
// folder the program was started in is made whole.
TEST_F(Choose, AFileOrFolderFromTheCommandLineIsChosenOnTheFirstTab)
{
    mark_all_slots();
    // Copies of the four slots outside the first tab, taken after marking so that each has a value
    // to lose.
    const auto others = std::vector<Slot>{app::open_file1, app::open_dir1, app::open_file2, app::open_dir2};
    wxTEST_DIALOG(app::choose_from_command_line({document.string()}), gui::ExpectMessage(wxS("选择文件完成")));
    EXPECT_EQ(app::open_file, Slot(document));
    EXPECT_FALSE(app::open_dir);

    // The working directory belongs to the whole process. It is put back right after the call,
    // before TearDown removes the directory it points to and before other tests use relative
    // names.
    const auto here = fs::current_path();
    fs::current_path(base);
    // Two names are given, the folder first. The checks below show that the first one is taken and
    // the second does not become the open file, and that the file from the first call is cleared.
    wxTEST_DIALOG(app::choose_from_command_line({folder.filename().string(), document.string()}),
                  gui::ExpectMessage(wxS("选择文件夹完成")));
    fs::current_path(here);
    EXPECT_EQ(app::open_dir, Slot(folder)) << "the whole path of the folder";
    EXPECT_FALSE(app::open_file);
    EXPECT_EQ((std::vector<Slot>{app::open_file1, app::open_dir1, app::open_file2, app::open_dir2}), others)
        << "the other tabs keep theirs";
}

TEST_F(Choose, AFolderAfterAFileAndAFileAfterAFolderOnTheFirstTab)
{
    // Uses a real earlier choice instead of marks and goes both ways: the folder must replace the
    // file, and then the file the folder.
    choose(frame->button_14, false, document, "选择文件完成");
    EXPECT_EQ(app::open_file, Slot(document));
    choose(frame->button_15, true, folder, "选择文件夹完成");
    EXPECT_EQ(app::open_dir, Slot(folder));
    EXPECT_EQ(app::open_file, Slot());
    choose(frame->button_14, false, document, "选择文件完成");
    EXPECT_EQ(app::open_file, Slot(document));
    EXPECT_EQ(app::open_dir, Slot());
}

// ---------------------------------------------------------------------------
// The start buttons and the template choice: each runs its job under the
// failure rule.

class Start : public Choose {
protected:
    // The engine is replaced after the base set-up, so the buttons under test talk to a recording
    // engine that starts without calls.
    void SetUp() override
    {
        Choose::SetUp();
        fresh_engine();
    }
    // Gives the program a new recording engine, which also forgets earlier calls and rejections.
    // The plain pointer is taken before the move, because `owned` is null afterwards.
    void fresh_engine()
    {
        auto owned = std::make_unique<recording::Engine>();
        engine = owned.get();
        app::w = std::move(owned);
    }
    // Does not own the engine: `app::w` does. The pointer is valid until `app::w` gets another
    // engine, which is why `fresh_engine` sets both together.
    recording::Engine* engine = nullptr;
};

TEST_F(Start, EachStartButtonRunsItsJobAndReports)
{
    // A start button with the slot it reads and the message that ends a successful run.
    struct Case {
        const char* label;
        wxButton* MyFrame::*button;
        size_t page;
        Slot* chosen;
        const char* done;
    };
    // The copy button is not listed because it needs a template besides a file; it is tried on its
    // own after the loop.
    const Case cases[] = {
        {"格式化", &MyFrame::button_16, 0, &app::open_file, "处理完毕"},
        {"开始转换", &MyFrame::button_7, 1, &app::open_file2, "转换完毕"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        show_page(c.page);
        app::set_defaults();
        // The counts and positions of calls below assume that this case starts from none.
        fresh_engine();
        // Nothing chosen yet.
        wxTEST_DIALOG(click(frame->*c.button), gui::ExpectMessage(wxS("先选择文件或文件夹")));
        // The request to choose first must come before any work, so the engine has not been asked
        // for a document.
        EXPECT_TRUE(engine->calls_of("Documents.Open").empty());

        *c.chosen = document;
        wxTEST_DIALOG(click(frame->*c.button), gui::ExpectMessage(wx(c.done)));
        // Exactly one document was opened. It is an ASSERT because the next line reads the first
        // recorded call.
        ASSERT_EQ(engine->calls_of("Documents.Open").size(), 1u);
        EXPECT_NE(engine->calls_of("Documents.Open")[0].find(docops::path_to_utf8(document)), std::string::npos);

        // A failing engine call ends the run with the one message that says
        // which document and why, instead of the completion message; the
        // choice stays.
        engine->reject("Documents.Open", int(engine->calls_of("Documents.Open").size()) + 1,
                       "damaged: the file is broken (not repaired)");
        // One Open is on record by now, so the rejected call is the second, the one this click
        // makes. Of the engine's text only the kind of failure reaches the user: "damaged: ..."
        // appears as 文件已损坏, and the English detail is left out.
        wxTEST_DIALOG(click(frame->*c.button),
                      gui::ExpectMessage(wx("处理失败：" + docops::path_to_utf8(document) + "\n原因：文件已损坏")));
        // The choice survives the failure, so the user can press the button again without choosing
        // anew.
        EXPECT_EQ(*c.chosen, Slot(document));
        EXPECT_TRUE(frame->IsShown());
    }

    show_page(2);
    app::set_defaults();
    // Without a template the copy button asks for one before it looks for a target; the next test
    // shows the second question once a template is held.
    wxTEST_DIALOG(click(frame->button_4), gui::ExpectMessage(wxS("请选择模板")));
}

TEST_F(Start, TheTemplateChoiceOpensTheChosenDocument)
{
    show_page(2);
    // Left without a choice: nothing opened, nothing said.
    choose(frame->button_1, false, {});
    EXPECT_TRUE(engine->calls_of("Documents.Open").empty());
    EXPECT_EQ(app::doc_moban, nullptr);

    choose(frame->button_1, false, document, "模板选择完成");
    ASSERT_EQ(engine->calls_of("Documents.Open").size(), 1u);
    EXPECT_NE(engine->calls_of("Documents.Open")[0].find(docops::path_to_utf8(document)), std::string::npos);
    ASSERT_NE(app::doc_moban, nullptr);
    // A second owner keeps the first document alive, so the comparison at the end cannot be met by
    // a new object that happens to get the same address.
    const auto held = app::doc_moban;

    // The engine refuses the next template: it says why, and the first one stays held.
    engine->reject("Documents.Open", 2, "password-protected: it opens only with its password");
    // The first template was Open number 1, so this choice makes number 2, the rejected one. The
    // message text is a temporary that lives until the whole call has returned, so passing its
    // `c_str()` on is valid here.
    choose(frame->button_1, false, document,
           ("模板无法打开：" + docops::path_to_utf8(document) + "\n原因：文件受密码保护").c_str());
    EXPECT_EQ(app::doc_moban, held);

    // With a template held, "开始COPY" goes on to ask for a target.
    wxTEST_DIALOG(click(frame->button_4), gui::ExpectMessage(wxS("先选择文件或文件夹")));
}

TEST_F(Window, AButtonEventFromAnotherControlRunsNoAction)
{
    // Declared before the event is sent, so that it is in place for whatever the event sets off.
    gui::NoDialog quiet;
    wxCommandEvent event(wxEVT_BUTTON, frame->notebook_pane_1->GetId());
    // Command events travel from a control up to its parents, so this one can reach handlers on
    // the frame although no button was pressed. A handler that acts on any button event it
    // receives would open a dialog here.
    event.SetEventObject(frame->notebook_pane_1);
    frame->notebook_pane_1->HandleWindowEvent(event);
    settle(50);
    for (Slot* slot : all_slots)
        EXPECT_FALSE(slot->has_value());
}

// ---------------------------------------------------------------------------
// The options.

// Selects entry `index` of a combo box's list as the toolkit reports a choice
// made in the drop-down list: the field takes the entry, then the box sends
// wxEVT_COMBOBOX with the entry's position and text.
void select_entry(wxComboBox* box, int index)
{
    // Setting the selection from code sends no event, so the stored option would stay as it was
    // without the event built below.
    box->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(index);
    event.SetString(box->GetString(index));
    // The handlers run inside this call, so the state has already changed when it returns; the
    // wait after it is for the display.
    box->HandleWindowEvent(event);
    settle(30);
}

// Types text into the field of a combo box from the keyboard.
void type_into(wxComboBox* box, const char* text)
{
    // Key presses go to whatever has the focus, so the field must have it before typing starts.
    box->SetFocus();
    // Either answer counts: a combo box may consist of several native parts, and the two questions
    // need not agree about which one has the focus.
    settle(100, [&] { return box->HasFocus() || wxWindow::FindFocus() == box; });
    wxUIActionSimulator sim;
    // The simulator presses the keys for plain ASCII characters, so the callers pass Latin names
    // and digits. Text already in the field is not removed first.
    sim.Text(text);
    settle(200);
}

// One entry of a combo box and the option value that selecting it must store.
struct Option {
    const char* what;
    wxComboBox* MyFrame::*box;
    const char* entry;
    std::string* value;
    // For a size this is the point text and not the entry itself; for a font the two are the same.
    const char* stored;
};

// The size rows take the first and the last table entry and two between, so a lookup shifted by
// one shows: 小一 must give 24, while its neighbours 二号 and 一号 give 22 and 26.
const Option options[] = {
    {"body size", &MyFrame::combo_box_3, "小四", &app::size1, "12"},
    {"title size", &MyFrame::combo_box_4, "初号", &app::size2, "42"},
    {"body size, smallest", &MyFrame::combo_box_3, "八号", &app::size1, "5"},
    {"title size, neighbour", &MyFrame::combo_box_4, "小一", &app::size2, "24"},
    {"body font", &MyFrame::combo_box_1, "仿宋", &app::font1, "仿宋"},
    {"title font", &MyFrame::combo_box_2, "华文隶书", &app::font2, "华文隶书"},
    {"English font", &MyFrame::combo_box_5, "Times New Roman", &app::font3, "Times New Roman"},
};

// Returns copies, so a list taken earlier keeps the old values. The order of the five is fixed,
// because lists are compared with each other and with one written out below.
std::vector<std::string> option_values() { return {app::font1, app::size1, app::font2, app::size2, app::font3}; }

TEST_F(Window, SelectingAnEntryStoresItAndNothingElse)
{
    for (const Option& o : options) {
        SCOPED_TRACE(o.what);
        app::set_defaults();
        *o.value = "before";
        // Taken while the option under test holds the mark "before", which is then replaced by the
        // expected value. The mark matters for the English font: its default is already "Times New
        // Roman", so without it a selection that stored nothing would pass.
        auto expected = option_values();
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i] == "before")
                expected[i] = o.stored;

        wxComboBox* box = frame->*o.box;
        // The second argument asks for an exact match of upper and lower case.
        const int index = box->FindString(wx(o.entry), true);
        ASSERT_NE(index, wxNOT_FOUND);
        gui::NoDialog quiet;
        select_entry(box, index);
        EXPECT_EQ(option_values(), expected);
        // The field goes on showing the size name, for example 小四, while the state holds its point
        // text 12.
        EXPECT_EQ(utf8(box->GetValue()), o.entry) << "the field shows the selection";
        EXPECT_FALSE(app::bl || app::It || app::w2pdf);
    }
}

TEST_F(Window, TextTypedIntoAFieldNeverReachesTheState)
{
    // A field and the text to type into it.
    struct Typing {
        wxComboBox* MyFrame::*box;
        const char* text;
    };
    // None of these texts is an entry of its list. "42" is tried on purpose as a valid point text:
    // even that is not taken over when it is typed.
    const Typing typings[] = {
        {&MyFrame::combo_box_1, "KaiTi"}, {&MyFrame::combo_box_2, "SimHei"}, {&MyFrame::combo_box_3, "42"},
        {&MyFrame::combo_box_4, "10"},    {&MyFrame::combo_box_5, "Arial"},
    };
    gui::NoDialog quiet;
    // Straight after start: the defaults stay.
    const auto defaults = option_values();
    for (const Typing& t : typings) {
        SCOPED_TRACE(t.text);
        type_into(frame->*t.box, t.text);
        // Compares the end alone, since typing does not empty the field. Without this check the
        // test would pass even if the keys had gone nowhere.
        EXPECT_TRUE(utf8((frame->*t.box)->GetValue()).ends_with(t.text)) << "the typing reached the field";
        EXPECT_EQ(option_values(), defaults);
    }
    // After a selection: the selection stays, whatever is typed over it.
    select_entry(frame->combo_box_3, frame->combo_box_3->FindString(wxS("小四"), true));
    // Both values differ from the defaults, 10.5 and 宋体, so a fall back to the defaults would show
    // below.
    select_entry(frame->combo_box_1, frame->combo_box_1->FindString(wxS("楷体"), true));
    ASSERT_EQ(app::size1, "12");
    ASSERT_EQ(app::font1, "楷体");
    // Empties the field so that the typed text stands alone and can be compared exactly. The
    // clearing itself must not reach the option either.
    frame->combo_box_3->SetValue(wxEmptyString);
    type_into(frame->combo_box_3, "16");
    frame->combo_box_1->SetValue(wxEmptyString);
    type_into(frame->combo_box_1, "Arial");
    EXPECT_EQ(utf8(frame->combo_box_3->GetValue()), "16");
    EXPECT_EQ(utf8(frame->combo_box_1->GetValue()), "Arial");
    EXPECT_EQ(app::size1, "12");
    EXPECT_EQ(app::font1, "楷体");
}

TEST_F(Window, TickingAndClearingACheckBox)
{
    // A check box with the flag it controls.
    struct Box {
        wxCheckBox* MyFrame::*box;
        bool* value;
    };
    const Box boxes[] = {{&MyFrame::checkbox_8, &app::bl},
                         {&MyFrame::checkbox_9, &app::It},
                         {&MyFrame::checkbox_10, &app::w2pdf}};
    gui::NoDialog quiet;
    for (const Box& b : boxes) {
        wxCheckBox* box = frame->*b.box;
        SCOPED_TRACE(utf8(box->GetLabel()));
        // Collects the flags of the other boxes. An entry is recognised by its address, so both
        // loops must go over `boxes` by reference; a copy would have another address and nothing
        // would be left out.
        const auto others = [&] {
            std::vector<bool> v;
            for (const Box& o : boxes)
                if (&o != &b)
                    v.push_back(*o.value);
            return v;
        };
        const auto others_before = others();
        click(box);
        EXPECT_TRUE(box->IsChecked());
        EXPECT_TRUE(*b.value);
        EXPECT_EQ(others(), others_before);
        // The second click must take the flag back, so the handler has to follow the box's state
        // and not merely set the flag.
        click(box);
        EXPECT_FALSE(box->IsChecked());
        EXPECT_FALSE(*b.value);
        EXPECT_EQ(others(), others_before);
        // The fonts and sizes still hold their defaults, so ticking a box touches none of them.
        EXPECT_EQ(option_values(), (std::vector<std::string>{"宋体", "10.5", "黑体", "16", "Times New Roman"}));
    }
}

// ---------------------------------------------------------------------------
// The message box.

TEST(Information, IsTheModalTipsBoxWithOkAndTheInformationIcon)
{
    const char* const messages[] = {"选择文件完成", "节数不同，copy将不会进行", "COPY完毕"};
    for (const char* m : messages) {
        // `information` is called without a window object. The box is modal and would wait for a
        // user, so the macro runs the call with the expected answer in place, and the loop goes on
        // once the box has been closed.
        wxTEST_DIALOG(MyFrame::information(wx(m)), gui::ExpectMessage(wx(m)));
    }
}

} // namespace
