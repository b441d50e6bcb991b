/*
 * Records, copies and restores plain files by path with Win32 calls, telling them apart by
 * SHA-256. The operations open files through open_plain, which refuses links, and take facts and
 * bytes from that one handle. keep_file copies a file into a private folder before the work on it
 * begins; put_back and take_away later undo that work, but only while the file still has the hash
 * passed as `now`. Failures to read or copy throw FolderError, whereas the two undo functions
 * return an Undone with the reason.
 */
#include "docops/document_files.h"

#include "docops/sha256.h"

#include <windows.h>

#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace docops {

namespace {

// Closes its handle once, on destruction; copying is deleted because two owners would close the
// same handle twice. The empty value is INVALID_HANDLE_VALUE, which CreateFileW returns on
// failure, and not null.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

[[noreturn]] void fail(const fs::path& path, DWORD error, const std::string& what)
{
    throw FolderError(path, system_reason(int(error)) + " (" + what + ")");
}

// Between FILETIME (100 ns since 1601) and nanoseconds since 1970.
constexpr std::int64_t epoch_difference = 116444736000000000LL;
// Ticks of 100 ns become nanoseconds: 116444736010000000 ticks less the difference is 10000000,
// and times 100 that is 1000000000, one second into 1970. filetime_of reverses this; a time from
// ns_of is a multiple of 100, so the division there loses nothing.
std::int64_t ns_of(const FILETIME& t)
{
    const std::int64_t ticks = (std::int64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - epoch_difference) * 100;
}
FILETIME filetime_of(std::int64_t ns)
{
    const std::uint64_t ticks = std::uint64_t(ns / 100 + epoch_difference);
    return FILETIME{DWORD(ticks & 0xffffffff), DWORD(ticks >> 32)};
}

// Opens a plain file for reading, not through a link; an empty handle (and
// `absent`) when nothing or something else stands there.
HANDLE open_plain(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info, bool& absent)
{
    absent = false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        // The error is put back last, so that callers can still read it with GetLastError when
        // they get the empty handle.
        SetLastError(error);
        return h;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opened a link itself and not its target, so the attributes show
    // it here.
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        absent = true;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

FileFacts facts_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    FileFacts f;
    f.exists = true;
    f.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    f.mtime_ns = ns_of(info.ftLastWriteTime);
    // The file's attributes (read-only, hidden, archive) stand for its mode here.
    f.mode = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    return f;
}

template <class Sink>
std::string hash_from_start(HANDLE h, const fs::path& path, Sink&& sink)
{
    // Going back to offset 0 lets one handle be read twice: put_back first checks the kept copy's
    // hash, then reads it again to write it out.
    LARGE_INTEGER start{};
    SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
    Sha256 sha;
    std::string chunk(1 << 16, '\0');
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, chunk.data(), DWORD(chunk.size()), &n, nullptr))
            fail(path, GetLastError(), "it could not be read");
        if (n == 0)
            return sha.hex();
        sha.add(chunk.data(), n);
        sink(std::string_view(chunk.data(), n));
    }
}

std::string hash_of(HANDLE h, const fs::path& path)
{
    return hash_from_start(h, path, [](std::string_view) {});
}

std::string random_name()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".~quorvel-";
    for (int i = 0; i < 12; ++i)
        name += digits[generator() % 36];
    return name + ".tmp";
}

// Why the file at `real` cannot be reached without a link on the way (its
// folder a link or a junction), or empty.
std::string trouble_of(const fs::path& real)
{
    // Walks upward from the file's own folder and stops at the root, which has no relative part:
    // for C:\a\b\f.docx it checks C:\a\b, then C:\a. GetFileAttributesW reports on a link itself,
    // so a junction at either level is found.
    for (fs::path folder = real.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return "its folder is gone";
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "its folder is reached through a link now";
    }
    return {};
}

// What stands at `real` against the hash the run left there: empty when it is that file.
std::string differs(const fs::path& real, const std::string& now, bool& gone)
{
    BY_HANDLE_FILE_INFORMATION info{};
    bool absent = false;
    Handle file(open_plain(real, info, absent));
    gone = false;
    if (!file.ok()) {
        // The empty handle does not say what is in the way, so the attributes tell a missing file
        // from a link or a folder.
        const DWORD attributes = GetFileAttributesW(real.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            gone = true;
            return "it is gone since the run";
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "a link stands there now";
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return "something other than a file stands there now";
        return system_reason(int(GetLastError())) + " (it cannot be read)";
    }
    try {
        // Content alone decides: a file with a new modification time but the same bytes still
        // counts as the run's.
        if (hash_of(file.h, real) != now)
            return "it was changed after the run";
    } catch (const FolderError& e) {
        return e.reason();
    }
    return {};
}

} // namespace

FileFacts file_facts(const Path& real)
{
    BY_HANDLE_FILE_INFORMATION info{};
    bool absent = false;
    Handle file(open_plain(real, info, absent));
    if (!file.ok()) {
        if (absent)
            return {};
        fail(real, GetLastError(), "it could not be read");
    }
    FileFacts f = facts_of(info);
    f.sha256 = hash_of(file.h, real);
    return f;
}

Kept keep_file(const Path& real, const PrivateFolder& folder, const std::string& name)
{
    BY_HANDLE_FILE_INFORMATION info{};
    bool absent = false;
    Handle source(open_plain(real, info, absent));
    if (!source.ok()) {
        if (absent)
            return {};
        fail(real, GetLastError(), "it could not be read to keep its original");
    }
    Kept kept;
    kept.facts = facts_of(info);
    try {
        PrivateFile copy = folder.create(name);
        // Hash and copy come from the same read, so the recorded hash describes the very bytes
        // written; put_back later checks the copy against it.
        kept.facts.sha256 = hash_from_start(source.h, real, [&](std::string_view piece) { copy.write(piece); });
        copy.sync();
    } catch (...) {
        folder.remove(name);
        throw;
    }
    return kept;
}

// Checks everything before it writes. `left` means that `real` is no longer what the run left or
// is not plainly reachable, and it stays untouched; `failed` means that the original could not be
// restored. Success, and a dry run that passes the checks, return a default Undone.
Undone put_back(const PrivateFolder& folder, const std::string& name, bool, const FileFacts& original, const Path& real,
                const std::string& now, bool dry_run)
{
    if (std::string why = trouble_of(real); !why.empty())
        return {Undone::left, why};
    bool gone = false;
    if (std::string why = differs(real, now, gone); !why.empty())
        return {Undone::left, why};

    // The name is taken as UTF-8; going through u8string keeps Windows from reading it in the ANSI
    // code page.
    const fs::path kept_path = folder.path() / fs::path(std::u8string(name.begin(), name.end()));
    BY_HANDLE_FILE_INFORMATION info{};
    bool absent = false;
    Handle kept(open_plain(kept_path, info, absent));
    if (!kept.ok())
        return {Undone::failed,
                "its original is no longer in the journal (" + system_reason(int(GetLastError())) + ")"};
    try {
        if (hash_of(kept.h, kept_path) != original.sha256)
            return {Undone::failed, "its original in the journal is not intact"};
    } catch (const FolderError& e) {
        return {Undone::failed, "its original in the journal cannot be read: " + e.reason()};
    }
    if (dry_run)
        return {};

    const std::string temporary_name = random_name();
    // Made in the target's own folder, so that the final move is a rename within one volume and
    // not a copy.
    const fs::path temporary = real.parent_path() / temporary_name;
    auto failed = [&](DWORD error, const std::string& what) {
        DeleteFileW(temporary.c_str());
        return Undone{Undone::failed, system_reason(int(error)) + " (" + what + ")"};
    };
    {
        // Opened with no sharing, so MoveFileExW could not rename the file while this handle is
        // open; the enclosing block closes it first.
        Handle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!out.ok())
            return failed(GetLastError(), "the original could not be written in its folder");
        try {
            hash_from_start(kept.h, kept_path, [&](std::string_view piece) {
                DWORD n = 0;
                if (!WriteFile(out.h, piece.data(), DWORD(piece.size()), &n, nullptr) || n != piece.size())
                    fail(real, GetLastError(), "the original could not be written in its folder");
            });
        } catch (const FolderError& e) {
            DeleteFileW(temporary.c_str());
            return {Undone::failed, e.reason()};
        }
        // Set after the last write, since writing would move the time on.
        const FILETIME written = filetime_of(original.mtime_ns);
        SetFileTime(out.h, nullptr, nullptr, &written);
        if (!FlushFileBuffers(out.h))
            return failed(GetLastError(), "the original could not be written in its folder");
    }
    if (!MoveFileExW(temporary.c_str(), real.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed(GetLastError(), "the original could not be put in place");
    if (original.mode)
        SetFileAttributesW(real.c_str(), original.mode);
    return {};
}

Undone take_away(const Path& real, const std::string& now, bool dry_run)
{
    if (std::string why = trouble_of(real); !why.empty())
        return {Undone::left, why};
    bool gone = false;
    // A file already gone is the wanted result here and counts as done; put_back, by contrast,
    // leaves a missing file alone.
    if (std::string why = differs(real, now, gone); !why.empty())
        return gone ? Undone{} : Undone{Undone::left, why};
    if (dry_run)
        return {};
    // Gone between the check and the deletion is done as well.
    if (!DeleteFileW(real.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return {Undone::failed, system_reason(int(GetLastError())) + " (it could not be removed)"};
    return {};
}

} // namespace docops
