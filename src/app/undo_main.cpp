// quorvel-undo: the window of the desktop action "撤销上次处理", which lists the
// recent runs and undoes the chosen one. It starts no document engine.
#include "app/undo_frame.h"

#include <wx/init.h>

namespace {

class UndoApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new UndoFrame;
        SetTopWindow(frame);
        frame->Show();
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new UndoApp);
    return wxEntry(argc, argv);
}
