// The progress of a start button's run, as the window shows it. The engine
// works on the UI thread, so the window can only be redrawn and answer
// between two documents: there the run hands the toolkit its pending drawing
// and input, with every window but the progress dialog disabled.
#pragma once

#include "docops/progress.h"

#include <wx/wx.h>

#include <chrono>
#include <memory>

// The small dialog of a long folder run: how many documents are done, which
// one is being worked on, and a Cancel button.
class ProgressDialog : public wxDialog {
public:
    explicit ProgressDialog(wxWindow* parent);

    // Shows `done` finished documents and `current` (a file name; empty once
    // the run is past its last document).
    void show_progress(int done, const wxString& current);
    // Whether Cancel was pressed (or the dialog closed, or Escape typed).
    bool cancelled() const { return cancelled_; }

    wxStaticText* count;
    wxStaticText* document;
    wxGauge* gauge;
    wxButton* cancel;

private:
    bool cancelled_ = false;
};

// Watches one run from the moment it is made (a start button was pressed)
// until it goes. Meanwhile:
// - the folder run's documents are reported to it (docops::set_observer);
//   once the run has taken more than `appear_after`, the next document that
//   starts brings up the ProgressDialog over `frame`, which is then updated
//   at each document until the run is through the folder, and closes before
//   the run's completion message;
// - after Cancel, the run is stopped once the document being worked on is
//   closed (the dialog closes first; the run then says how far it got);
// - no event of `frame`'s controls or of its close box is acted on: while the
//   run yields to the toolkit, no other action can start or change the state.
// A run that fails closes the dialog before its message is shown.
class RunProgress : public docops::RunObserver {
public:
    static constexpr std::chrono::milliseconds appear_after{1000};

    explicit RunProgress(wxWindow* frame);
    ~RunProgress() override;
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    void starting(const docops::Path& document, int done) override;
    bool finished(const docops::Path& document, int done) override;
    void ended(int done) override;
    // The dialog closes before the failure's message.
    void abandoned(const docops::Path& document, int done) override;

private:
    class Guard;
    void close();
    // Lets the toolkit draw and take input for the dialog alone.
    void yield();

    wxWindow* frame_;
    std::chrono::steady_clock::time_point started_;
    ProgressDialog* dialog_ = nullptr;
    std::unique_ptr<wxWindowDisabler> disabler_;
    std::unique_ptr<Guard> guard_;
    docops::RunObserver* previous_;
};
