#include "app/runs.h"

#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"

#include <iostream>
#include <utility>

namespace app {

using docops::information;

void format_run()
{
    if (!open_file && !open_dir) {
        information("先选择文件或文件夹");
        return;
    }
    if (open_dir)
        docops::formate_dir(*open_dir);
    if (open_file)
        docops::formate_doc(*open_file);
    information("处理完毕");
}

void pdf_run()
{
    if (!open_file2 && !open_dir2) {
        information("先选择文件或文件夹");
        return;
    }
    if (open_dir2)
        docops::doc2pdf_dir(*open_dir2);
    if (open_file2)
        docops::doc2pdf(*open_file2);
    information("转换完毕");
}

void copy_run()
{
    // A template whose engine instance has ended (it stopped answering and
    // was replaced) is no longer held: it has to be chosen again.
    if (doc_moban && !doc_moban->IsOpen())
        doc_moban.reset();
    if (!doc_moban) {
        information("请选择模板");
        return;
    }
    if (!open_file1 && !open_dir1) {
        information("先选择文件或文件夹");
        return;
    }
    if (open_dir1)
        docops::HF(*open_dir1);
    if (open_file1) {
        docops::paste(*open_file1);
        doc_moban->Close();
        doc_moban.reset();
    }
    information("COPY完毕");
}

void choose_template(const std::filesystem::path& chosen)
{
    auto opened = w->Documents().Open(docops::convert_path(chosen));
    // The template it replaces was only read from: closing it writes nothing.
    // (An engine that hands back the document already open gives the same handle.)
    auto replaced = std::exchange(doc_moban, opened);
    if (replaced && replaced != opened && replaced->IsOpen())
        replaced->Close();
    information("模板选择完成");
}

bool guarded(const std::function<void()>& run)
{
    try {
        run();
        return true;
    } catch (const word::Error& e) {
        std::cerr << "quorvel: engine call failed: "
                  << (e.path().empty() ? std::string("(no document)") : docops::path_to_utf8(e.path()))
                  << ": " << e.reason() << std::endl;
        return false;
    }
}

} // namespace app
