// Helpers of the window tests: waiting for the toolkit, the dialog hook that
// reports to googletest, and expectations that check what a dialog shows.
#pragma once

// Unmet or unexpected dialogs become test failures; an unexpected dialog is
// answered with Cancel instead of waiting for a user who is not there.
#define wxTEST_DIALOG_HOOK_CLASS GtestModalHook

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/wx.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gui {

inline std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

// Lets the toolkit handle what is pending, for at most `ms` milliseconds, and
// longer if not yet `done`; returns whether `done` holds (true without one).
inline bool settle(int ms = 150, const std::function<bool()>& done = {}, int max_ms = 5000)
{
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    for (;;) {
        wxTheApp->Yield(true);
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessPendingEvents();
        if (elapsed() >= ms && (!done || done()))
            return true;
        if (elapsed() >= max_ms)
            return !done || done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A user setting of the file choosers: open in the current folder rather than
// in "Recent", where a typed folder cannot be confirmed. Set through GLib's
// settings API as wxGTK has loaded it (found at run time: the tests build
// without the GTK headers); the settings live in memory (GSETTINGS_BACKEND).
inline void choosers_start_in_the_current_folder()
{
    auto settings_new = reinterpret_cast<void* (*)(const char*)>(dlsym(RTLD_DEFAULT, "g_settings_new"));
    auto set_string =
        reinterpret_cast<int (*)(void*, const char*, const char*)>(dlsym(RTLD_DEFAULT, "g_settings_set_string"));
    auto unref = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!settings_new || !set_string || !unref) {
        fprintf(stderr, "GLib settings API not found\n");
        return;
    }
    void* settings = settings_new("org.gtk.Settings.FileChooser");
    set_string(settings, "startup-mode", "cwd");
    unref(settings);
}

} // namespace gui

class GtestModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dialog) override
    {
        const int result = wxTestingModalHook::Enter(dialog);
        return result == wxID_NONE ? wxID_CANCEL : result;
    }
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << gui::utf8(message); }
};

namespace gui {

// No dialog may be shown while one of these lives.
class NoDialog : public wxModalDialogHook {
public:
    NoDialog() { Register(); }
    ~NoDialog() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "unexpected dialog \"" << utf8(dialog->GetTitle()) << "\"";
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            ADD_FAILURE() << "with the message \"" << utf8(box->GetMessage()) << "\"";
        return wxID_CANCEL;
    }
};

// The program's message box with this text: caption "Tips", OK and the
// information icon alone. Answered with OK.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(const wxString& text) : text_(text) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(utf8(box->GetMessage()), utf8(text_));
        EXPECT_EQ(utf8(box->GetTitle()), "Tips");
        const long style = box->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxOK | wxCANCEL | wxYES_NO | wxHELP), wxOK) << "buttons";
        EXPECT_EQ(style & wxICON_MASK, wxICON_INFORMATION) << "icon";
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + text_ + "\""; }

private:
    wxString text_;
};

// ---------------------------------------------------------------------------
// The toolkit's own file and folder choosers are shown for real and operated
// from the keyboard, as a user does: with wxGTK the native choosers do not
// take a path handed to them while they are not on the screen (GetPath() stays
// empty after SetPath()), so wxExpectModal<wxFileDialog>(path) cannot confirm
// a choice here.

// Runs a shell command (bounded by `timeout`) and gives its first output line.
inline std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(("timeout 20 " + command).c_str(), "r")) {
        char buffer[512];
        if (fgets(buffer, sizeof buffer, pipe))
            out = buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::string shell_quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// xdotool arguments that put `text` (UTF-8) into the focused field. xdotool
// types a character missing from the keyboard map by remapping a spare key,
// and under load such characters (all the Chinese ones) now and then get
// lost; so the text goes through this display's clipboard and is pasted, and
// only a final "/" is typed (the folder chooser goes into the folder on it).
// Call on the main thread.
inline std::vector<std::string> typing(const std::string& text)
{
    const bool slash = !text.empty() && text.back() == '/';
    const std::string pasted = slash ? text.substr(0, text.size() - 1) : text;
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(pasted)));
        wxTheClipboard->Close();
    } else {
        ADD_FAILURE() << "the clipboard cannot be opened";
    }
    std::vector<std::string> keys{"key ctrl+a", "key ctrl+v", "sleep 0.2"};
    if (slash)
        keys.push_back("type /");
    return keys;
}

// Waits in the background until the window with the focus bears `title` (the
// dialog's), then sends it keys with xdotool.
class Keyboard {
public:
    Keyboard(std::string title, std::vector<std::string> keys)
    {
        thread_ = std::thread([title = std::move(title), keys = std::move(keys)] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            std::string dialog;
            while (std::chrono::steady_clock::now() < deadline) {
                const std::string id = shell("xdotool getactivewindow");
                if (!id.empty() && shell("xdotool getwindowname " + id) == title) {
                    dialog = id;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (dialog.empty()) {
                ADD_FAILURE() << "no dialog \"" << title << "\" got the focus";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the chooser fills itself
            for (const std::string& k : keys)
                shell("xdotool " + k);
            // The keys must have closed the dialog; if not, say so and close it,
            // so that the test goes on instead of waiting for a user.
            for (int i = 0; i < 100; ++i) {
                if (shell("xdotool getactivewindow") != dialog)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ADD_FAILURE() << "the dialog did not close after the keys";
            shell("xdotool key Escape sleep 0.3 key Escape sleep 0.3 key Escape");
        });
    }
    ~Keyboard()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// Answers the modal dialogs shown while it lives, in order, one step each;
// a dialog beyond the steps, or a step left over, is a test failure.
class Dialogs : public wxModalDialogHook {
public:
    using Step = std::function<int(wxDialog*)>;

    Dialogs() { Register(); }
    ~Dialogs() override
    {
        Unregister();
        keyboards_.clear();
        if (!steps_.empty())
            ADD_FAILURE() << steps_.size() << " expected dialog(s) not shown";
    }
    void expect(Step step) { steps_.push_back(std::move(step)); }
    bool done() const { return steps_.empty(); }
    void keep(std::unique_ptr<Keyboard> k) { keyboards_.push_back(std::move(k)); }

protected:
    int Enter(wxDialog* dialog) override
    {
        // A dialog the last step let show for real passes the hook once more
        // on its way (wxGTK's native choosers call it twice).
        if (dialog == shown_for_real_)
            return wxID_NONE;
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected dialog \"" << utf8(dialog->GetTitle()) << "\"";
            if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
                ADD_FAILURE() << "with the message \"" << utf8(box->GetMessage()) << "\"";
            return wxID_CANCEL;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        const int result = step(dialog);
        shown_for_real_ = result == wxID_NONE ? dialog : nullptr;
        return result;
    }

private:
    std::deque<Step> steps_;
    std::vector<std::unique_ptr<Keyboard>> keyboards_;
    wxDialog* shown_for_real_ = nullptr;
};

// The program's message box with this text (as ExpectMessage), answered OK.
inline Dialogs::Step message(const wxString& text)
{
    return [text](wxDialog* dialog) {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box) {
            ADD_FAILURE() << "expected the message \"" << utf8(text) << "\", got \"" << utf8(dialog->GetTitle())
                          << "\"";
            return int(wxID_CANCEL);
        }
        EXPECT_EQ(utf8(box->GetMessage()), utf8(text));
        EXPECT_EQ(utf8(box->GetTitle()), "Tips");
        const long style = box->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxOK | wxCANCEL | wxYES_NO | wxHELP), wxOK) << "buttons";
        EXPECT_EQ(style & wxICON_MASK, wxICON_INFORMATION) << "icon";
        return int(wxID_OK);
    };
}

// The real document or folder chooser over `parent`: its parameters checked,
// then `path` typed into its location field and confirmed with Return, or,
// for an empty path, the chooser left with Escape.
inline Dialogs::Step chooser(Dialogs& dialogs, bool folder, wxWindow* parent, const std::string& path)
{
    return [&dialogs, folder, parent, path](wxDialog* dialog) {
        if (folder) {
            auto* d = dynamic_cast<wxDirDialog*>(dialog);
            if (!d) {
                ADD_FAILURE() << "expected the folder dialog, got \"" << utf8(dialog->GetTitle()) << "\"";
                return int(wxID_CANCEL);
            }
            EXPECT_EQ(d->GetParent(), parent);
            EXPECT_EQ(utf8(d->GetMessage()), "选择文件夹");
            EXPECT_EQ(utf8(d->GetPath()), "") << "no default folder";
            const long flags = wxDD_DIR_MUST_EXIST | wxDD_CHANGE_DIR | wxDD_MULTIPLE | wxDD_SHOW_HIDDEN;
            EXPECT_EQ(d->GetWindowStyle() & flags, wxDD_DEFAULT_STYLE & flags);
        } else {
            auto* d = dynamic_cast<wxFileDialog*>(dialog);
            if (!d) {
                ADD_FAILURE() << "expected the file dialog, got \"" << utf8(dialog->GetTitle()) << "\"";
                return int(wxID_CANCEL);
            }
            EXPECT_EQ(d->GetParent(), parent);
            EXPECT_EQ(utf8(d->GetMessage()), "");
            EXPECT_EQ(utf8(d->GetFilename()), "") << "no default file";
            const long flags = wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE |
                               wxFD_CHANGE_DIR | wxFD_PREVIEW | wxFD_SHOW_HIDDEN;
            EXPECT_EQ(d->GetWindowStyle() & flags, wxFD_OPEN);
            const wxString filter = d->GetWildcard();
            EXPECT_EQ(filter.Freq('|'), 1) << "one filter entry: " << utf8(filter);
            EXPECT_EQ(utf8(filter.AfterFirst('|')), "*.doc;*.docx");
        }
        const std::string title = folder ? "选择文件夹" : "";
        if (path.empty())
            dialogs.keep(std::make_unique<Keyboard>(title, std::vector<std::string>{"key Escape"}));
        else {
            // Ctrl+L opens the location field; Alt+O presses "Open", which in
            // the folder chooser takes the folder named in the field.
            std::vector<std::string> keys{"key ctrl+l"};
            // A folder is typed with a final "/": the chooser goes into it,
            // and Return then takes the folder it shows.
            for (auto& k : typing(folder ? path + "/" : path))
                keys.push_back(std::move(k));
            keys.push_back(folder ? "sleep 1" : "sleep 0.3");
            keys.push_back("key Return");
            dialogs.keep(std::make_unique<Keyboard>(title, std::move(keys)));
        }
        return int(wxID_NONE); // shown for real
    };
}

} // namespace gui
