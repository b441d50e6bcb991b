// The application object: OnInit makes the main window and shows it.
#pragma once

#include <wx/wx.h>

class MyFrame;

class MyApp : public wxApp {
public:
    bool OnInit() override;

    MyFrame* frame = nullptr;
};
