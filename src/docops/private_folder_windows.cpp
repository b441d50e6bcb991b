/*
 * Gives access to private folders on Windows, going by path instead of an open folder handle. open
 * and sub create a missing folder through make_private and then let refusal judge what stands at
 * the path, new or old; make does so only for a folder it has just created. File calls check the
 * name, build the path with child and go through open_file, which does not follow a link in the
 * last place. Errors travel by GetLastError, so no other system call may come between a failure
 * and the reading of its code.
 */
#include "docops/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <utility>

namespace fs = std::filesystem;

namespace docops {

namespace {

std::string utf8(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here. The
    // first call only measures the bytes and the second writes them; with an explicit length
    // neither counts a terminator.
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

[[noreturn]] void fail(const fs::path& path, DWORD error, const std::string& what)
{
    throw FolderError(path, system_reason(int(error)) + " (" + what + ")");
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h(h) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(h, other.h);
        return *this;
    }
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// The SID of the user this process runs as.
std::vector<unsigned char> user_sid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID s = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        // The SID lies inside `buffer`, so it is copied out before that is freed. The result stays
        // empty when the token cannot be read.
        sid.assign(static_cast<unsigned char*>(s), static_cast<unsigned char*>(s) + GetLengthSid(s));
    }
    CloseHandle(token);
    return sid;
}

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// Groups of many users: write access granted to one of them is access for others.
bool is_broad(PSID sid)
{
    for (auto type : {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid, WinBuiltinGuestsSid, WinAnonymousSid,
                      WinInteractiveSid, WinNetworkSid, WinBuiltinAnyPackageSid})
        if (is_well_known(sid, type))
            return true;
    return false;
}

// Why the folder at `path` is not one of this user's alone; empty when it is.
std::string refusal(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return system_reason(int(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "refused: it is a symbolic link or a junction";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "refused: it is not a folder";
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {}; // a file system without security (FAT): nothing to tell
    std::string why;
    auto me = user_sid();
    const bool mine = owner && !me.empty() && EqualSid(owner, me.data());
    // Administrators and the system pass as owners, since a folder made by an elevated process may
    // belong to the Administrators group. If this user's SID cannot be read, the folder does not
    // count as this user's.
    if (owner && !mine && !is_well_known(owner, WinBuiltinAdministratorsSid) &&
        !is_well_known(owner, WinLocalSystemSid))
        why = "refused: it belongs to another user, who could have put anything in it";
    // A missing access list grants everyone full access, whereas a list with no entries grants
    // nobody any, so only the null pointer is refused.
    if (why.empty() && !dacl)
        why = "refused: everyone may write in it (it has no access list)";
    // One of these bits is enough to refuse. An entry giving Users read and execute, 0x1200A9,
    // shares none of them and passes; one with FILE_ADD_FILE, 0x2, is refused.
    const DWORD write = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                        DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; why.empty() && dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        auto* header = static_cast<ACE_HEADER*>(ace);
        // Only plain allow entries are weighed. A deny entry is skipped, so it does not make up
        // for an allow entry elsewhere in the list.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & write) && is_broad(&allowed->SidStart))
            why = "refused: other users may write in it";
    }
    // `owner` and `dacl` point into this one block, so it is freed only after the last use of
    // both.
    LocalFree(descriptor);
    return why;
}

// Makes a folder that this user (and the system) alone may use.
bool make_private(const fs::path& path)
{
    auto me = user_sid();
    LPWSTR text = nullptr;
    // P shuts out entries inherited from the parent folder; OICI passes the entry on to files and
    // folders made inside, and FA is full access, here for the system (SY).
    std::wstring sddl = L"D:P(A;OICI;FA;;;SY)";
    if (!me.empty() && ConvertSidToStringSidW(me.data(), &text)) {
        sddl += L"(A;OICI;FA;;;" + std::wstring(text) + L")";
        LocalFree(text);
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    // Without a usable descriptor the folder gets default security, and the refusal check that the
    // callers make next decides on it.
    const BOOL made = CreateDirectoryW(path.c_str(), attributes.lpSecurityDescriptor ? &attributes : nullptr);
    const DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    // LocalFree may change the last error, which the callers read to tell ERROR_ALREADY_EXISTS
    // from a real failure.
    SetLastError(error);
    return made != FALSE;
}

void check_name(const fs::path& folder, const std::string& name)
{
    // A backslash parts folders here as well, and a colon marks a drive or a stream of a file, so
    // "a:b" would not be a file of that name in the folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
        throw FolderError(folder / name, "not a plain name of a file in the folder");
}

fs::path child(const fs::path& folder, const std::string& name)
{
    // Names are UTF-8 on this interface, as names() returns them. Through std::u8string the path
    // decodes them as such, where a plain std::string would be read in the system's code page.
    return folder / fs::path(std::u8string(name.begin(), name.end()));
}

HANDLE open_file(const fs::path& path, DWORD access, DWORD disposition)
{
    // Others may read, write, rename or delete the file while it is open.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which plain can then recognise.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// An open plain file (no link, no folder).
bool plain(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

void remove_path(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return;
        fail(path, error, "it could not be removed");
    }
    // Only a real folder is emptied first; a junction also has the directory attribute, but going
    // into it would delete the files of its target.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path / L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    remove_path(path / name);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (!RemoveDirectoryW(path.c_str()))
            fail(path, GetLastError(), "it could not be removed");
        return;
    }
    // A link goes itself, never what it leads to.
    const BOOL removed =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!removed)
        fail(path, GetLastError(), "it could not be removed");
}

} // namespace

std::string system_reason(int error)
{
    switch (DWORD(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no space left on the device";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "permission denied";
    case ERROR_WRITE_PROTECT: return "permission denied: the disk is write-protected";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "not found";
    default: break;
    }
    LPWSTR text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is really the address of the pointer, hence
    // the cast, and the text must be released with LocalFree. The pointer stays null when the
    // system has no text for the code, which ends in "error" and the number below.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message = text ? text : L"";
    if (text)
        LocalFree(text);
    // System messages usually end in a line break, which would split the text that fail puts
    // together.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : utf8(message);
}

struct PrivateFile::Handle {
    docops::Handle file;
    fs::path path;
};

PrivateFile::PrivateFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PrivateFile::PrivateFile(PrivateFile&&) noexcept = default;
PrivateFile& PrivateFile::operator=(PrivateFile&&) noexcept = default;
PrivateFile::~PrivateFile() = default;

// Writes all of `bytes` at the end of the file or throws, cutting back towards the former size
// when a piece fails. Pieces are at most 1 MiB: 2500000 bytes added to a file of 100 go out as
// 1048576, 1048576 and 402848 bytes, at offsets 100, 1048676 and 2097252.
void PrivateFile::write(std::string_view bytes)
{
    LARGE_INTEGER end{};
    end.QuadPart = LONGLONG(size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        LARGE_INTEGER at = end;
        at.QuadPart += LONGLONG(done);
        // A file opened by append starts at offset 0, so without this move its old content would
        // be overwritten.
        SetFilePointerEx(handle_->file.h, at, nullptr, FILE_BEGIN);
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(handle_->file.h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
            const DWORD error = n == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
            SetFilePointerEx(handle_->file.h, end, nullptr, FILE_BEGIN);
            // SetEndOfFile cuts at the current position, so the move to `end` must come first.
            SetEndOfFile(handle_->file.h);
            fail(handle_->path, error, "it could not be written");
        }
        done += n;
    }
}

void PrivateFile::sync()
{
    if (!FlushFileBuffers(handle_->file.h))
        fail(handle_->path, GetLastError(), "it could not be written to the disk");
}

std::uint64_t PrivateFile::size() const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_->file.h, &size))
        fail(handle_->path, GetLastError(), "its size is not known");
    return std::uint64_t(size.QuadPart);
}

struct PrivateLock::Handle {
    docops::Handle file;
};

PrivateLock::PrivateLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PrivateLock::PrivateLock(PrivateLock&&) noexcept = default;
PrivateLock& PrivateLock::operator=(PrivateLock&&) noexcept = default;
PrivateLock::~PrivateLock() = default;

// Nothing is kept open for a folder: it is known by path_ alone, and the methods build their paths
// from that.
struct PrivateFolder::Handle {};

PrivateFolder::PrivateFolder(fs::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle))
{
}
PrivateFolder::PrivateFolder(PrivateFolder&&) noexcept = default;
PrivateFolder& PrivateFolder::operator=(PrivateFolder&&) noexcept = default;
PrivateFolder::~PrivateFolder() = default;

PrivateFolder PrivateFolder::open(const fs::path& folder)
{
    const fs::path normal = folder.lexically_normal();
    // Normalising folds C:\a\b\..\c into C:\a\c. A path that ends in a separator and a bare root
    // have no file name, so both are refused.
    if (!normal.is_absolute() || !normal.has_filename())
        throw FolderError(folder, "refused: not an absolute path of a folder");
    std::error_code ec;
    // The error is not looked at here: with a parent still missing, make_private fails and that
    // failure is reported.
    fs::create_directories(normal.parent_path(), ec);
    // ERROR_ALREADY_EXISTS means that something appeared at the path in the meantime; it is let
    // through, since refusal examines it like a folder that was there before.
    if (GetFileAttributesW(normal.c_str()) == INVALID_FILE_ATTRIBUTES && !make_private(normal) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        fail(normal, GetLastError(), "the folder could not be made");
    if (std::string why = refusal(normal); !why.empty())
        throw FolderError(normal, why);
    return PrivateFolder(normal, std::make_unique<Handle>());
}

// Takes the folder whether it is there or not, creating it when missing; make is the one to call
// when an existing name must be noticed.
PrivateFolder PrivateFolder::sub(const std::string& name) const
{
    check_name(path_, name);
    const fs::path path = child(path_, name);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && !make_private(path) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        fail(path, GetLastError(), "the folder could not be made");
    if (std::string why = refusal(path); !why.empty())
        throw FolderError(path, why);
    return PrivateFolder(path, std::make_unique<Handle>());
}

std::optional<PrivateFolder> PrivateFolder::make(const std::string& name) const
{
    check_name(path_, name);
    const fs::path path = child(path_, name);
    // CreateDirectoryW creates nothing when the name exists, so a folder is returned only when
    // this call made it.
    if (!make_private(path)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            return std::nullopt;
        fail(path, GetLastError(), "the folder could not be made");
    }
    if (std::string why = refusal(path); !why.empty())
        throw FolderError(path, why);
    return PrivateFolder(path, std::make_unique<Handle>());
}

PrivateFile PrivateFolder::create(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<PrivateFile::Handle>();
    handle->path = child(path_, name);
    handle->file = docops::Handle(open_file(handle->path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    if (!handle->file.ok())
        fail(handle->path, GetLastError(), "the file could not be made");
    return PrivateFile(std::move(handle));
}

PrivateFile PrivateFolder::append(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<PrivateFile::Handle>();
    handle->path = child(path_, name);
    handle->file = docops::Handle(open_file(handle->path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
    if (!handle->file.ok())
        fail(handle->path, GetLastError(), "the file cannot be opened");
    if (!plain(handle->file.h))
        throw FolderError(handle->path, "refused: not a plain file");
    return PrivateFile(std::move(handle));
}

std::string PrivateFolder::read(const std::string& name, std::uint64_t at_most) const
{
    check_name(path_, name);
    const fs::path path = child(path_, name);
    docops::Handle file(open_file(path, GENERIC_READ, OPEN_EXISTING));
    if (!file.ok())
        fail(path, GetLastError(), "the file cannot be read");
    if (!plain(file.h))
        throw FolderError(path, "refused: not a plain file");
    std::string content;
    char chunk[65536];
    while (content.size() < at_most) {
        DWORD n = 0;
        const DWORD wanted = DWORD(std::min<std::uint64_t>(sizeof chunk, at_most - content.size()));
        if (!ReadFile(file.h, chunk, wanted, &n, nullptr))
            fail(path, GetLastError(), "the file cannot be read");
        if (n == 0)
            break;
        content.append(chunk, n);
    }
    return content;
}

std::optional<std::uint64_t> PrivateFolder::size(const std::string& name) const
{
    check_name(path_, name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(child(path_, name).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return std::nullopt;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. A high part of 1
    // and a low part of 5 give 4294967301.
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool PrivateFolder::link_from(const fs::path&, const std::string& name) const
{
    // Word may save a document in place rather than by a new file renamed
    // over it: a link would then change with the document. Always a copy.
    check_name(path_, name);
    return false;
}

void PrivateFolder::remove(const std::string& name) const
{
    check_name(path_, name);
    remove_path(child(path_, name));
}

std::vector<std::string> PrivateFolder::names() const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path_ / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return names;
        fail(path_, GetLastError(), "the folder cannot be listed");
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(utf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The volume's serial number stands for the device; it stays 0, with no exception, when the volume
// cannot be queried.
std::uint64_t PrivateFolder::device() const
{
    DWORD serial = 0;
    wchar_t root[MAX_PATH];
    if (GetVolumePathNameW(path_.c_str(), root, MAX_PATH))
        GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    return serial;
}

std::optional<PrivateLock> PrivateFolder::try_lock(const std::string& name) const
{
    check_name(path_, name);
    const fs::path path = child(path_, name);
    auto handle = std::make_unique<PrivateLock::Handle>();
    handle->file = docops::Handle(open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
    if (!handle->file.ok())
        fail(path, GetLastError(), "the lock file cannot be opened");
    OVERLAPPED whole{};
    // Locks one byte at offset 0, which need not exist in the file; each try_lock asks for that
    // same byte, so one holder keeps the others out. The lock belongs to this handle, so a second
    // try_lock in the same process gets nullopt too.
    if (!LockFileEx(handle->file.h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING)
            return std::nullopt;
        fail(path, GetLastError(), "the lock cannot be taken");
    }
    return PrivateLock(std::move(handle));
}

// There is no descriptor to give on this system, so callers must be ready for -1.
int PrivateFolder::descriptor() const { return -1; }

} // namespace docops
