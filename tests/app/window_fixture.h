// The fixture of the window tests: a fresh main window for each test, the
// state at its defaults and no engine; the application's own window is hidden
// meanwhile.
#pragma once

#include "app/MyApp.h"
#include "app/MyFrame.h"
#include "app/state.h"

#include "gui_support.h"

#include <wx/uiaction.h>

class FreshWindow : public testing::Test {
protected:
    static MyApp& the_app() { return *static_cast<MyApp*>(wxTheApp); }

    void SetUp() override
    {
        app::set_defaults();
        if (the_app().frame)
            the_app().frame->Hide();
        frame = new MyFrame(nullptr, wxID_ANY, wxEmptyString);
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(gui::settle(
            200, [&] { return frame->IsShownOnScreen() && (!own_size || frame->GetSize() == wxSize(600, 400)); }))
            << "the window did not come up at 600 x 400: shown " << frame->IsShownOnScreen() << ", "
            << frame->GetSize().x << " x " << frame->GetSize().y;
    }

    void TearDown() override
    {
        frame->Destroy();
        gui::settle(50);
        app::set_defaults();
        app::w.reset();
        if (the_app().frame)
            the_app().frame->Show();
    }

    // A click of the mouse in the middle of a control, as a user does it;
    // returns once the click is sent.
    static void click_on(wxWindow* control)
    {
        ASSERT_TRUE(control->IsShownOnScreen());
        wxUIActionSimulator sim;
        sim.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
        gui::settle(30);
        sim.MouseClick();
    }

    MyFrame* frame = nullptr;
    // Whether the window must come up at its own size. A window made after
    // a dialog of the program's own was shown may be off by the few pixels
    // by which wxGTK's remembered decorations of the two differ.
    bool own_size = true;
};
