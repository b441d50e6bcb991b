#include "app/run_progress.h"

#include <wx/evtloop.h>

#include <thread>

namespace {

wxString file_name(const docops::Path& document)
{
    return wxString::FromUTF8(docops::path_to_utf8(document.filename()));
}

// Processes what the toolkit has pending in these categories, also when no
// event loop is running yet (as in a test that drives the window itself).
void yield_for(long categories)
{
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(categories);
    } else {
        wxGUIEventLoop temporary;
        temporary.YieldFor(categories);
    }
}

} // namespace

ProgressDialog::ProgressDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxS("处理中"), wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    SetName("quorvel-progress");
    count = new wxStaticText(this, wxID_ANY, wxEmptyString);
    document = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(360, -1),
                                wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(360, -1));
    // wxID_CANCEL: Escape and the window manager's close press it too.
    cancel = new wxButton(this, wxID_CANCEL, wxS("取消"));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(count, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 12);
    sizer->Add(document, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 8);
    sizer->Add(gauge, 0, wxALL | wxEXPAND, 12);
    sizer->Add(cancel, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_RIGHT, 12);
    SetSizerAndFit(sizer);

    // Handled here, so that the dialog stays until the run has stopped.
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        cancelled_ = true;
        cancel->Disable();
    });
}

void ProgressDialog::show_progress(int done, const wxString& current)
{
    count->SetLabel(wxString::Format(wxS("已完成 %d 个文件"), done));
    document->SetLabel(current.empty() ? wxString() : wxS("正在处理：") + current);
    gauge->Pulse();
}

// Drops the events of the main window's controls and of its close box.
class RunProgress::Guard : public wxEventFilter {
public:
    explicit Guard(wxWindow* frame) : frame_(frame) { wxEvtHandler::AddFilter(this); }
    ~Guard() override { wxEvtHandler::RemoveFilter(this); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type != wxEVT_BUTTON && type != wxEVT_COMBOBOX && type != wxEVT_CHECKBOX && type != wxEVT_CLOSE_WINDOW)
            return Event_Skip;
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (!window || wxGetTopLevelParent(window) != frame_)
            return Event_Skip;
        // A close that cannot be refused (the session ends) goes through.
        if (type == wxEVT_CLOSE_WINDOW && !static_cast<wxCloseEvent&>(event).CanVeto())
            return Event_Skip;
        return Event_Ignore;
    }

private:
    wxWindow* frame_;
};

RunProgress::RunProgress(wxWindow* frame)
    : frame_(frame), started_(std::chrono::steady_clock::now()), guard_(std::make_unique<Guard>(frame)),
      previous_(docops::set_observer(this))
{
}

RunProgress::~RunProgress()
{
    docops::set_observer(previous_);
    close();
}

void RunProgress::starting(const docops::Path& document, int done)
{
    if (!dialog_ && std::chrono::steady_clock::now() - started_ >= appear_after) {
        dialog_ = new ProgressDialog(frame_);
        dialog_->CentreOnParent();
        dialog_->Show();
        disabler_ = std::make_unique<wxWindowDisabler>(dialog_);
        dialog_->show_progress(done, file_name(document));
        // Mapped and drawn before the next document takes the thread.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while (std::chrono::steady_clock::now() < until) {
            yield_for(wxEVT_CATEGORY_UI);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return;
    }
    if (dialog_) {
        dialog_->show_progress(done, file_name(document));
        // Drawing only: a Cancel pressed from now on stops the run after this document.
        yield_for(wxEVT_CATEGORY_UI);
    }
}

bool RunProgress::finished(const docops::Path&, int)
{
    if (!dialog_)
        return true;
    yield();
    if (!dialog_->cancelled())
        return true;
    close();
    return false;
}

void RunProgress::ended(int) { close(); }

void RunProgress::abandoned(const docops::Path&, int) { close(); }

void RunProgress::yield() { yield_for(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT); }

void RunProgress::close()
{
    disabler_.reset();
    if (dialog_) {
        dialog_->Destroy();
        dialog_ = nullptr;
    }
}
