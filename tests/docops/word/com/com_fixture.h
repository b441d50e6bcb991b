// A fixture that starts the program's engine as start-up does, but over the
// fake Word: app::w is create_application_from(fake), Visible and
// DisplayAlerts set to 0. Messages shown through docops::information are
// kept. After each test the Application and every handle are released and
// the fake must hold no reference any more.
#pragma once

#include "fake_word.h"

#include "app/runs.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/paths.h"
#include "docops/word/com/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class ComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::set_defaults();
        app::w = word::com::create_application_from(msword.application());
        app::w->Visible(false);
        app::w->DisplayAlerts(word::wdAlertsNone);
        previous_ = docops::set_informer([this](const std::string& m) { messages.push_back(m); });
        msword.forget_calls();
    }
    void TearDown() override
    {
        docops::set_informer(previous_);
        app::doc_moban.reset();
        app::w.reset();
        app::set_defaults();
        EXPECT_THAT(msword.unbalanced(), ::testing::IsEmpty()) << "references on the fake Word not given back";
    }

    // The calls that did something, from `first` on.
    std::vector<std::string> effects_from(size_t first = 0) const
    {
        const auto all = msword.effects();
        return first < all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(first), all.end())
                                  : std::vector<std::string>();
    }

    fake::Word msword;
    std::vector<std::string> messages;

private:
    docops::Informer previous_;
};

// A path from UTF-8 text (a narrow literal given to std::filesystem::path on
// Windows would be read in the ANSI code page).
inline std::filesystem::path u8(std::string_view text) { return docops::path_from_utf8(text); }

// How Documents.Open is called for every document.
inline std::string open_line(const std::string& file_name, bool revert = false)
{
    return "Application.Documents.Open(FileName:=BSTR \"" + file_name +
           "\", ConfirmConversions:=BOOL false, ReadOnly:=BOOL false, AddToRecentFiles:=BOOL false, "
           "PasswordDocument:=BSTR \"#no-password#\", PasswordTemplate:=BSTR \"#no-password#\", Revert:=BOOL " +
           std::string(revert ? "true" : "false") +
           ", WritePasswordDocument:=BSTR \"#no-password#\", WritePasswordTemplate:=BSTR \"#no-password#\", "
           "Visible:=BOOL true, OpenAndRepair:=BOOL false, NoEncodingDialog:=BOOL true)";
}

// The calls that open a document Word did not have open: the open documents
// counted before and after (a document its user had open is refused).
inline std::vector<std::string> opening(const std::string& file_name)
{
    return {"Application.Documents.Count", open_line(file_name), "Application.Documents.Count"};
}

// The lines of `all` in order, joined.
inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> all)
{
    std::vector<std::string> out;
    for (const auto& part : all)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
