/*
 * Runs at toolkit start-up; returning true lets the event loop begin.
 */
#include "app/MyApp.h"

#include "app/MyFrame.h"

bool MyApp::OnInit()
{
    frame = new MyFrame(nullptr, wxID_ANY, wxEmptyString);
    SetTopWindow(frame);
    frame->Show();
    return true;
}
