// A recording, in-memory engine for the unit tests of the jobs.
//
// It implements the engine interface over a minimal document model and writes
// down every call, with its arguments, as one line of text such as
//   Documents.Open(/t/a.doc)   Selection.Font.Size(10.5)   Document.Close()
// It can be told to reject the Nth call of a member, which then throws
// word::Error as a real engine would.
#pragma once

#include "docops/word/word.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace recording {

using Path = std::filesystem::path;

struct SectionModel {
    std::array<std::string, 3> headers; // 0 primary, 1 first page, 2 even pages
    std::array<std::string, 3> footers;
};

// What a file holds, as far as the tests care.
struct DocModel {
    std::vector<std::string> paragraphs{"title", "body"};
    std::vector<SectionModel> sections{SectionModel{}};
    int paper_size = 9;  // something other than A4
    int orientation = 1; // landscape
    bool odd_and_even = false;
};

// One open document of the engine.
struct OpenDoc {
    Path path;
    DocModel model;
    bool changed = false;
    bool open = true;
};

class Engine : public word::Application {
public:
    Engine();
    ~Engine() override;

    // Files on the "disk" of this engine; a path not listed opens as a default DocModel.
    std::map<Path, DocModel> files;
    // How often each path was written back by Close().
    std::map<Path, int> writes;
    // Every call, in order.
    std::vector<std::string> calls;
    // Every document ever opened, in order.
    std::vector<std::shared_ptr<OpenDoc>> opened;
    // What the clipboard holds (text of the last range copied).
    std::string clipboard;
    // What Version() gives.
    std::string version = "recording engine 1.0";
    // Called with each call's member (as in `calls`, without arguments) once
    // it is recorded, before a rejection is thrown: a test can act while a
    // job is at that point.
    std::function<void(const std::string& member)> on_call;

    // The nth call (counted from 1) of member (as written in `calls`, without
    // arguments) throws word::Error, with `reason` (by default "MEMBER
    // rejected by the test engine").
    void reject(const std::string& member, int nth, const std::string& reason = {});

    // The calls whose member starts with prefix.
    std::vector<std::string> calls_of(const std::string& prefix) const;
    // Documents that are still open.
    std::vector<std::shared_ptr<OpenDoc>> still_open() const;

    // word::Application
    void Visible(bool on) override;
    void DisplayAlerts(int level) override;
    word::Documents& Documents() override;
    std::shared_ptr<word::Document> ActiveDocument() override;
    word::Selection& Selection() override;
    std::string Version() override { return version; }

    // Used by the model's objects.
    void record(const std::string& member, const std::vector<std::string>& args, const Path& path);
    struct Impl;
    std::unique_ptr<Impl> impl;

private:
    std::map<std::string, int> count_;
    std::map<std::string, int> reject_at_;
    std::map<std::string, std::string> reject_reason_;
};

std::string text(bool value);
std::string text(double value);

} // namespace recording
