/*
 * Turns the command line into a Settings and the app:: formatting state, and turns the two back
 * into arguments for a worker process. parse() builds the CLI11 command tree, whose options are
 * bound to variables that CLI11 fills while it reads; its validators refuse bad values or rewrite
 * them on the way. Paths are collected as text and converted after parsing has succeeded.
 * worker_arguments() must stay in step with the tree, because what it writes is read again by the
 * same option definitions.
 */
#include "cli/options.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "fontdir/fonts.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

// The returned text is also what worker_arguments() passes as the subcommand, so it has to equal
// the names given to add_subcommand() in parse(). A value without a case yields "?", which names
// no subcommand.
const char* job_name(Job job)
{
    switch (job) {
    case Job::format: return "format";
    case Job::pdf: return "pdf";
    case Job::headers: return "headers";
    }
    return "?";
}

unsigned default_jobs()
{
    if (!several_offices())
        return 1;
    // hardware_concurrency() may return 0 when the count is unknown, and one core halves to 0 as
    // well; max() lifts both to 1. Eight cores give 4.
    return std::max(1u, std::thread::hardware_concurrency() / 2);
}

// Size names are tried first, then plain numbers. The result can be fed in again: "小四" becomes
// "12", and a worker given --size=12 keeps "12".
std::string size_argument(const std::string& value)
{
    if (auto points = fonts::sizeco(value))
        return *points;
    double number = 0;
    try {
        number = docops::points(value);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("\"" + value + "\" is neither a number of points nor a Chinese size name (" +
                                    std::string(fonts::sizes.front()) + " … " + std::string(fonts::sizes.back()) + ")");
    }
    // Written as a negation so that a NaN, for which each comparison is false, is refused along
    // with zero and negative numbers.
    if (!(number > 0))
        throw std::invalid_argument("a size must be more than 0 points, not " + value);
    // The text itself is returned, not the parsed number, so "10.5" reaches the program state
    // without being reformatted.
    return value;
}

namespace {

const char* const description =
    "quorvel-cli: Quorvel's three jobs on Word documents (.doc, .docx) from the command line\n"
    "(Quorvel 的三项任务：格式化文件、转化PDF、替换页眉页脚).\n"
    "Folders are walked as the window walks them: every file whose name ends exactly in .doc or .docx,\n"
    "in every subfolder (symbolic links to folders are not entered). Files named directly are taken\n"
    "as they are. A document reached twice (twice named, or through a link) is worked on once.";

const char* const footer =
    "Each document gets one line on standard output: \"ok\", \"failed\" or \"skipped\", a tab, its path,\n"
    "and for a failed or skipped one a tab and the reason; a summary line ends the output. On a\n"
    "terminal a progress line is shown on standard error.\n"
    "Exit status: 0 every document done, 1 any document failed, 2 wrong usage.";

std::string jobs_help()
{
    if (several_offices())
        return "Private offices working at once, each on its own document (default: half the cores)";
    return "Offices at once: only 1, since Microsoft Word serves a program with one instance";
}

// A check that refuses an empty text.
CLI::Validator non_empty()
{
    return CLI::Validator(
        [](const std::string& value) { return value.empty() ? std::string("may not be empty") : std::string(); }, "");
}

// Used with transform(), not check(), because it changes the value: CLI11 stores whatever the
// lambda leaves in its argument. CLI11 takes a non-empty return as the error message, so the
// exception is caught and handed over as text.
CLI::Validator size_validator()
{
    return CLI::Validator(
        [](std::string& value) {
            try {
                value = size_argument(value);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        },
        "");
}

// The template must be there. Checked through the path (UTF-16 on Windows),
// never through the narrow file names of the system's code page.
CLI::Validator existing_file()
{
    return CLI::Validator(
        [](const std::string& value) {
            std::error_code ec;
            // The overload with an error code reports a missing file through the status instead of
            // throwing past CLI11's own error handling.
            const fs::file_status status = fs::status(docops::path_from_utf8(value), ec);
            if (fs::is_directory(status))
                return "is a folder: " + value;
            if (!fs::exists(status))
                return "no such file: " + value;
            return std::string();
        },
        "");
}

// The report is written at the end: a folder that is not there is a usage
// error now rather than a lost report later.
CLI::Validator report_validator()
{
    return CLI::Validator(
        [](const std::string& value) {
            const fs::path file = docops::path_from_utf8(value);
            std::error_code ec;
            if (fs::is_directory(file, ec))
                return "is a folder: " + value;
            // A bare name such as "out.json" has an empty parent path, which is no directory to
            // the file system; "." stands for the current folder there.
            const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
            if (!fs::is_directory(folder, ec))
                return "no such folder: " + docops::path_to_utf8(folder);
            return std::string();
        },
        "");
}

// The options every subcommand takes; `paths` receives the positionals and
// `report` the report's file, as texts: paths are made of them afterwards
// (path_from_utf8), never by the library through the system's code page.
void add_common(CLI::App& sub, Settings& settings, std::vector<std::string>& paths, std::optional<std::string>& report)
{
    // Not marked as required, because a worker is started without paths; parse() makes that check
    // itself.
    sub.add_option("paths", paths, "Documents and folders to work on")->type_name("PATH");
    sub.add_option("-j,--jobs", settings.jobs, jobs_help())
        ->type_name("N")
        ->check(CLI::Validator(CLI::Range(1u, 256u)).description(""))
        ->capture_default_str();
    sub.add_option("--report", report, "Also write the results as JSON to this file")
        ->type_name("FILE")
        ->check(report_validator());
}

// The options write straight into the app:: variables, and capture_default_str() copies their
// values of this moment into the help. An option left out keeps the variable as it was, without
// passing through its validator.
void add_format_options(CLI::App& sub)
{
    sub.add_option("--chinese-font", app::font1, "Font of the text, its Chinese face [中文字体]")
        ->type_name("FONT")
        ->check(non_empty())
        ->capture_default_str();
    sub.add_option("--size", app::size1, "Size of the text: points or a Chinese size name such as 小四 [字号]")
        ->type_name("SIZE")
        ->transform(size_validator())
        ->capture_default_str();
    sub.add_option("--title-font", app::font2, "Font of the title, the first paragraph [标题字体]")
        ->type_name("FONT")
        ->check(non_empty())
        ->capture_default_str();
    sub.add_option("--title-size", app::size2, "Size of the title: points or a Chinese size name")
        ->type_name("SIZE")
        ->transform(size_validator())
        ->capture_default_str();
    sub.add_option("--english-font", app::font3, "Font of Latin letters [英文字体]")
        ->type_name("FONT")
        ->check(non_empty())
        ->capture_default_str();
    sub.add_flag("--bold", app::bl, "Bold text [粗体]");
    sub.add_flag("--italic", app::It, "Italic text [斜体]");
    sub.add_flag("--pdf", app::w2pdf, "Also write a PDF beside each document [同时转换PDF]");
}

} // namespace

std::optional<int> parse(int argc, const char* const* argv, Settings& settings, std::ostream& out, std::ostream& err)
{
    // Has to come before add_common(), which captures this value as the default shown for --jobs.
    settings.jobs = default_jobs();
    CLI::App cli{description, "quorvel-cli"};
    cli.footer(footer);
    cli.require_subcommand(1);
    // The flag belongs to the main command, so it must stand before the subcommand, as
    // worker_arguments() puts it. The empty group hides it from the help.
    cli.add_flag("--worker", settings.worker, "internal: serve one office for a parent quorvel-cli")->group("");

    // CLI11 keeps references to these variables, so they must outlive cli.parse(). The three job
    // subcommands can share them because exactly one subcommand is accepted per run.
    std::vector<std::string> paths;
    std::optional<std::string> report;
    auto* format = cli.add_subcommand("format", "Format documents to the house style [格式化文件]");
    add_format_options(*format);
    add_common(*format, settings, paths, report);

    auto* pdf = cli.add_subcommand("pdf", "Write a PDF beside each document [转化PDF]");
    add_common(*pdf, settings, paths, report);

    auto* headers =
        cli.add_subcommand("headers", "Copy the headers and footers of a template, section by section [替换页眉页脚]");
    std::string template_text;
    headers->add_option("--template", template_text, "The template document [模板]")
        ->type_name("FILE")
        ->required()
        ->check(existing_file());
    add_common(*headers, settings, paths, report);

    for (auto* sub : {format, pdf, headers})
        sub->footer(footer);

    auto* runs =
        cli.add_subcommand("runs", "List the runs the journal keeps to undo them, the last one last [处理记录]");
    auto* undo = cli.add_subcommand(
        "undo", "Undo the last run (or the one named): its documents and PDFs back as they were [撤销上次处理]");
    undo->add_option("run", settings.run, "The run, as `runs` names it (default: the last run not undone)")
        ->type_name("RUN");
    undo->add_flag("--dry-run", settings.dry_run, "Tell what would be done, and change nothing");
    undo->footer("Each file the run changed gets one line: \"restored\", \"removed\" (a PDF the run made), \"left\"\n"
                 "(changed since the run: not touched) or \"failed\", a tab, its path, and for the last two a tab\n"
                 "and the reason; a summary line ends the output. With --dry-run the lines say what would be done.\n"
                 "Exit status: 0 every file undone, 1 any left or failed (or nothing to undo), 2 wrong usage.");

    try {
        cli.parse(argc, argv);
        // Thrown inside the try, so these two checks end like CLI11's own errors. By now the
        // options are already stored: a refusal here does not restore settings or the app:: state.
        if (!settings.worker && paths.empty() && !runs->parsed() && !undo->parsed())
            throw CLI::RequiredError("PATH");
        if (settings.jobs > 1 && !several_offices())
            throw CLI::ValidationError("--jobs", jobs_help());
    } catch (const CLI::ParseError& e) {
        const int status = cli.exit(e, out, err);
        // CLI11 has its own codes for each kind of error, such as 106 for a missing required
        // option; all but 0, which help gives, become 2.
        return status == 0 ? 0 : 2;
    }

    settings.command = runs->parsed() ? Command::runs : undo->parsed() ? Command::undo : Command::job;
    // Falls through to headers for `runs` and `undo` too, so job means something only when command
    // is Command::job.
    settings.job = format->parsed() ? Job::format : pdf->parsed() ? Job::pdf : Job::headers;
    settings.inputs.clear();
    for (const auto& p : paths)
        settings.inputs.push_back(docops::path_from_utf8(p));
    settings.template_path = docops::path_from_utf8(template_text);
    settings.report.reset();
    if (report)
        settings.report = docops::path_from_utf8(*report);
    return std::nullopt;
}

// Inputs, --jobs and --report are not passed on. Name and value share one argument, joined by "=",
// so a value that begins with a dash or contains spaces is not taken for another option.
std::vector<std::string> worker_arguments(const Settings& settings)
{
    std::vector<std::string> args{"--worker", job_name(settings.job)};
    if (settings.job == Job::format) {
        args.push_back("--chinese-font=" + app::font1);
        args.push_back("--size=" + app::size1);
        args.push_back("--title-font=" + app::font2);
        args.push_back("--title-size=" + app::size2);
        args.push_back("--english-font=" + app::font3);
        // Only flags that are on are passed: with just bold set, the list ends in "--bold".
        for (const auto& [on, flag] : {std::pair{app::bl, "--bold"}, {app::It, "--italic"}, {app::w2pdf, "--pdf"}})
            if (on)
                args.push_back(flag);
    }
    if (settings.job == Job::headers)
        args.push_back("--template=" + docops::path_to_utf8(settings.template_path));
    return args;
}

} // namespace cli
