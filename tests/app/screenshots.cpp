// Writes a picture of each page of the main window, as it stands on the
// screen with its title bar: OUTDIR/tab1.png, tab2.png, tab3.png; one of
// a long folder run's progress dialog over it, OUTDIR/progress.png (the run
// goes through the recording engine, slowed down, over empty files); and one
// of the window of "撤销上次处理" over a journal of three runs, OUTDIR/undo.png.
// Run on a display with a window manager (tools/screenshots does it under
// with-xvfb).
#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/state.h"
#include "app/undo_frame.h"
#include "docops/journal.h"
#include "docops/word/recording.h"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

void settle(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// scrot's picture of the whole window with its decorations: from the outer
// frame's corner, which the window manager puts above and left of the client.
bool picture(wxFrame* frame, const wxString& file)
{
    const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
    const wxRect outer = frame->GetScreenRect().Union(client);
    const wxString command =
        wxString::Format("scrot -o -a %d,%d,%d,%d '%s'", outer.x, outer.y, outer.width, outer.height, file);
    if (std::system(command.utf8_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", file.utf8_str().data());
        return false;
    }
    std::printf("%s\n", file.utf8_str().data());
    return true;
}

// A format run over a folder of 30 documents at a quarter of a second each;
// the picture is taken while the 12th is being worked on.
bool progress_picture(MyFrame* frame, const wxString& file)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("quorvel-screenshot-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (int i = 1; i <= 30; ++i)
        std::ofstream(folder / ("通知" + std::to_string(100 + i).substr(1) + ".docx")) << "x";
    auto engine = std::make_unique<recording::Engine>();
    bool ok = false;
    engine->on_call = [&](const std::string& member) {
        if (member != "Documents.Open")
            return;
        const auto opened = app::w ? static_cast<recording::Engine&>(*app::w).calls_of("Documents.Open").size() : 0;
        if (opened == 12) {
            settle(300);
            ok = picture(frame, file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    };
    app::w = std::move(engine);
    app::open_dir = folder;
    frame->notebook->SetSelection(0);
    settle(300);
    wxCommandEvent press(wxEVT_BUTTON, frame->button_16->GetId());
    press.SetEventObject(frame->button_16);
    frame->button_16->GetEventHandler()->ProcessEvent(press);
    app::w.reset();
    app::open_dir.reset();
    fs::remove_all(folder);
    return ok;
}

// Three runs as the jobs journal them, over a folder of documents; the
// window that lists them.
bool undo_picture(const wxString& file)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("q" + std::to_string(getpid()));
    const fs::path folder = root / "公文";
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    std::vector<fs::path> documents;
    for (int i = 1; i <= 12; ++i) {
        documents.push_back(folder / ("通知" + std::to_string(100 + i).substr(1) + ".docx"));
        fs::create_directories(documents.back().parent_path());
        std::ofstream(documents.back()) << "x";
    }
    auto replace = [](const fs::path& path, const char* bytes) {
        std::ofstream(path.string() + ".tmp") << bytes;
        fs::rename(path.string() + ".tmp", path);
    };
    struct Run {
        const char* job;
        std::size_t documents;
        bool changes, pdf;
    };
    for (const Run& r : {Run{"pdf", 12, false, true}, Run{"headers", 5, true, false}, Run{"format", 12, true, true}}) {
        docops::RunJournal journal(r.job, {folder}, {});
        docops::RunJournal* previous = docops::set_journal(&journal);
        for (std::size_t i = 0; i < r.documents; ++i) {
            const fs::path pdf = docops::pdf_path(documents[i]);
            docops::journaled({r.changes ? std::optional(documents[i]) : std::nullopt,
                               r.pdf ? std::optional(pdf) : std::nullopt},
                              [&] {
                                  if (r.pdf)
                                      replace(pdf, r.job);
                                  if (r.changes)
                                      replace(documents[i], r.job);
                              });
        }
        docops::set_journal(previous);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto* window = new UndoFrame;
    window->Move(60, 60);
    window->Show();
    window->Raise();
    settle(1000);
    const bool ok = picture(window, file);
    window->Destroy();
    settle(100);
    fs::remove_all(root);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const wxString out = wxString::FromUTF8(argv[1]);
    app::set_defaults();
    wxApp::SetInstance(new MyApp);
    int one = 1;
    if (!wxEntryStart(one, argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    int status = 0;
    if (wxTheApp->CallOnInit()) {
        MyFrame* frame = static_cast<MyApp*>(wxTheApp)->frame;
        frame->Move(40, 40);
        settle(800);
        for (size_t page = 0; page < frame->notebook->GetPageCount(); ++page) {
            frame->notebook->SetSelection(page);
            frame->Raise();
            frame->Refresh();
            frame->Update();
            settle(1000);
            if (!picture(frame, out + wxString::Format("/tab%zu.png", page + 1)))
                status = 1;
        }
        if (!progress_picture(frame, out + "/progress.png"))
            status = 1;
        if (!undo_picture(out + "/undo.png"))
            status = 1;
        frame->Destroy();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
