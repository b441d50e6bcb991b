// The window on a desktop of the user's language: the program takes its
// locale from the environment, so the toolkit's own texts (the buttons of the
// file and folder choosers and of the message box) are in the desktop's
// language, while the program's own texts stay as they are. Run once on a
// Chinese desktop (LANG=zh_CN.UTF-8) and once on an English one (C.UTF-8);
// what the dialogs show is read as assistive technology reads it, through
// the accessibility tree of the dialogs on the screen.
#include "app/MyFrame.h"
#include "app/state.h"

#include "gui_support.h"
#include "window_fixture.h"

#include <gmock/gmock.h>

#include <dlfcn.h>

#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ATK and GTK as wxGTK has loaded them (found at run time: the tests build
// without the toolkit's headers).
struct Toolkit {
    void* (*accessible)(void* widget) = nullptr;     // gtk_widget_get_accessible
    int (*children)(void* object) = nullptr;         // atk_object_get_n_accessible_children
    void* (*child)(void* object, int i) = nullptr;   // atk_object_ref_accessible_child
    int (*role)(void* object) = nullptr;             // atk_object_get_role
    const char* (*role_name)(int role) = nullptr;    // atk_role_get_name
    const char* (*name)(void* object) = nullptr;     // atk_object_get_name
    void (*unref)(void* object) = nullptr;           // g_object_unref
    void (*respond)(void* dialog, int id) = nullptr; // gtk_dialog_response

    Toolkit()
    {
        find(accessible, "gtk_widget_get_accessible");
        find(children, "atk_object_get_n_accessible_children");
        find(child, "atk_object_ref_accessible_child");
        find(role, "atk_object_get_role");
        find(role_name, "atk_role_get_name");
        find(name, "atk_object_get_name");
        find(unref, "g_object_unref");
        find(respond, "gtk_dialog_response");
    }
    bool found() const { return accessible && children && child && role && role_name && name && unref && respond; }

    // The names of the push buttons in an accessible object's subtree.
    void buttons(void* object, std::vector<std::string>& out) const
    {
        if (std::string(role_name(role(object))) == "push button")
            if (const char* n = name(object))
                out.push_back(n);
        for (int i = 0, n = children(object); i < n; ++i)
            if (void* c = child(object, i)) {
                buttons(c, out);
                unref(c);
            }
    }

private:
    template <class F>
    void find(F& f, const char* symbol)
    {
        f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, symbol));
    }
};

constexpr int gtk_response_cancel = -6;

// The desktop's language, as its environment gives it to the programs it starts.
std::string desktop_locale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return "C";
}
bool chinese_desktop() { return desktop_locale().rfind("zh_CN", 0) == 0; }

bool installed(const std::string& locale)
{
    locale_t l = newlocale(LC_ALL_MASK, locale.c_str(), static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
        return false;
    freelocale(l);
    return true;
}

class Desktop : public FreshWindow {
protected:
    void SetUp() override
    {
        if (!installed(desktop_locale()))
            GTEST_SKIP() << "the locale " << desktop_locale()
                         << " is not installed on this machine: tools/setup makes it (as root: locale-gen)";
        ASSERT_TRUE(toolkit.found()) << "ATK and GTK are not loaded";
        FreshWindow::SetUp();
    }

    // A step that lets the dialog show for real, then, once it is up, reads
    // the names of its buttons from its accessibility tree and leaves it.
    gui::Dialogs::Step read_buttons(std::vector<std::string>& names)
    {
        return [this, &names](wxDialog* dialog) {
            timer.Bind(wxEVT_TIMER, [this, dialog, &names](wxTimerEvent&) {
                void* widget = dialog->GetHandle();
                if (!widget) {
                    ADD_FAILURE() << "the dialog has no widget";
                    return;
                }
                toolkit.buttons(toolkit.accessible(widget), names);
                toolkit.respond(widget, gtk_response_cancel);
            });
            timer.StartOnce(700);
            return int(wxID_NONE);
        };
    }

    // The buttons of the dialog a click on `button` brings up.
    std::vector<std::string> buttons_after(wxButton* button)
    {
        std::vector<std::string> names;
        gui::Dialogs dialogs;
        dialogs.expect(read_buttons(names));
        click_on(button);
        EXPECT_TRUE(gui::settle(
            100, [&] { return dialogs.done() && !names.empty(); }, 20000));
        gui::settle(200);
        for (const auto& n : names)
            std::printf("button \"%s\"\n", n.c_str());
        return names;
    }

    Toolkit toolkit;
    wxTimer timer;
};

TEST_F(Desktop, TheFileChoosersButtonsAreInTheDesktopsLanguage)
{
    const auto buttons = buttons_after(frame->button_14); // "单文件"
    if (chinese_desktop()) {
        EXPECT_THAT(buttons, AllOf(Contains(HasSubstr("取消")), Contains(HasSubstr("打开")),
                                   Not(Contains(HasSubstr("Cancel")))));
    } else {
        EXPECT_THAT(buttons, AllOf(Contains(HasSubstr("Cancel")), Contains(HasSubstr("Open"))));
    }
    EXPECT_FALSE(app::open_file) << "left without a choice";
}

TEST_F(Desktop, TheFolderChoosersButtonsAreInTheDesktopsLanguage)
{
    const auto buttons = buttons_after(frame->button_15); // "文件夹"
    if (chinese_desktop()) {
        EXPECT_THAT(buttons, AllOf(Contains(HasSubstr("取消")), Not(Contains(HasSubstr("Cancel")))));
    } else {
        EXPECT_THAT(buttons, Contains(HasSubstr("Cancel")));
    }
    EXPECT_FALSE(app::open_dir);
}

TEST_F(Desktop, TheMessageBoxButtonIsInTheDesktopsLanguageAndItsTextsAreThePrograms)
{
    std::vector<std::string> names;
    {
        gui::Dialogs dialogs;
        dialogs.expect([&](wxDialog* dialog) {
            auto* box = dynamic_cast<wxMessageDialog*>(dialog);
            EXPECT_NE(box, nullptr);
            if (box) {
                EXPECT_EQ(gui::utf8(box->GetTitle()), "Tips") << "the caption stays the program's";
                EXPECT_EQ(gui::utf8(box->GetMessage()), "处理完毕");
            }
            return read_buttons(names)(dialog);
        });
        MyFrame::information(wxS("处理完毕"));
    }
    if (chinese_desktop()) {
        EXPECT_THAT(names, AllOf(Contains(HasSubstr("确定")), Not(Contains("OK"))));
    } else {
        EXPECT_THAT(names, Contains(HasSubstr("OK")));
    }
    // The window's own texts are the program's, in any language.
    EXPECT_EQ(gui::utf8(frame->GetTitle()), "Quorvel--https://quorvel.example.org");
    EXPECT_EQ(gui::utf8(frame->button_14->GetLabel()), "单文件");
    EXPECT_EQ(gui::utf8(frame->notebook->GetPageText(0)), "格式化文件");
}

} // namespace
