#include "forms/os/Os.h"

#include "forms/RuntimeError.h"
#include "forms/win32/Wide.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <memory>

#include <aclapi.h>

namespace forms::os {

using win32::errorText;
using win32::narrow;
using win32::widen;

namespace {

// Windows hands out drive letters in either case; we always show the
// upper-case one, so that the same folder always reads the same.
std::string upperDrive(std::string path) {
    if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z') path[0] = char(path[0] - 'a' + 'A');
    return path;
}

std::string withReason(const std::string& path, const std::string& reason) { return path + " (" + reason + ")"; }

[[noreturn]] void throwWin32(const std::string& path, DWORD code) {
    const std::string reason = errorText(code);
    switch (code) {
    case ERROR_FILE_NOT_FOUND: throw RuntimeError::fileNotFound(path);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: throw RuntimeError::pathNotFound(path);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED: throw RuntimeError::permissionDenied(withReason(path, reason));
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: throw RuntimeError::diskFull(withReason(path, reason));
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME: throw RuntimeError::deviceUnavailable(path);
    default: throw RuntimeError::pathFileAccess(path, reason);
    }
}

[[noreturn]] void throwErrno(const std::string& path, int e) {
    const std::string reason = std::strerror(e);
    switch (e) {
    case ENOENT: throw RuntimeError::fileNotFound(path);
    case ENOTDIR: throw RuntimeError::pathNotFound(path);
    case EACCES:
    case EPERM:
    case EROFS: throw RuntimeError::permissionDenied(withReason(path, reason));
    case ENOSPC: throw RuntimeError::diskFull(withReason(path, reason));
    default: throw RuntimeError::pathFileAccess(path, reason);
    }
}

DWORD attributes(const std::string& path) { return ::GetFileAttributesW(widen(path).c_str()); }

// No "insert a disk" box, ever: a drive without a medium just fails.
void quietCriticalErrors() {
    static const bool once = [] {
        ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        return true;
    }();
    (void)once;
}

} // namespace

std::string programFolder() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return currentFolder();
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    const size_t slash = buf.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return currentFolder();
    // "C:\pelmora.scr" lives in the root folder, which keeps its separator.
    const bool root = slash == 2 && buf[1] == L':';
    return upperDrive(narrow(buf.substr(0, root ? slash + 1 : slash)));
}

std::string currentFolder() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "C:\\";
    std::wstring buf(n, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(n, buf.data());
    buf.resize(got < n ? got : 0);
    return upperDrive(narrow(buf));
}

char separator() { return '\\'; }

std::string commandLine(int, char**) {
    // The arguments as the process was given them, not as the C runtime
    // split and re-joined them: Windows hands a screen saver "/p 1234".
    // The program's name ends at its closing quote when it is quoted, else
    // at the first blank, as the C runtime reads it.
    const wchar_t* p = ::GetCommandLineW();
    if (!p) return {};
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return narrow(p);
}

bool takeInstanceLock(const std::string& name) {
    std::wstring object = L"Local\\" + widen(name);
    for (size_t i = 6; i < object.size(); ++i)
        if (object[i] == L'\\') object[i] = L'_';
    // The handle stays open for the life of the process; Windows closes it,
    // and so frees the name, however the process ends.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, object.c_str());
    const DWORD error = ::GetLastError();
    if (!mutex) return error != ERROR_ACCESS_DENIED; // held by another user's instance
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    return true;
}

int64_t monotonicMicros() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart;
    return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
}

uint64_t clockSeed() {
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    const uint64_t wall = uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
    return uint64_t(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^ wall;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    _doserrno = 0;
    return ::_wfopen(widen(path).c_str(), widen(mode).c_str());
}

namespace {

struct HandleCloser {
    HANDLE h;
    ~HandleCloser() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// Hands a handle to the C runtime as a stream; the handle is closed on failure.
std::FILE* streamFor(HANDLE h, bool output, const std::string& path) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), output ? _O_WRONLY | _O_BINARY : _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        throwErrno(path, errno);
    }
    std::FILE* f = ::_fdopen(fd, output ? "wb" : "rb");
    if (!f) {
        const int e = errno;
        ::_close(fd);
        throwErrno(path, e);
    }
    return f;
}

// Whether the running user owns the file or link itself (not what a link
// leads to): the user, or a group the user acts as (an administrator's
// files belong to the Administrators group).
bool ownedByUser(const std::string& path) {
    HandleCloser link{::CreateFileW(widen(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr)};
    if (link.h == INVALID_HANDLE_VALUE) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetSecurityInfo(link.h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return false;
    bool mine = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
        if (size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
            mine = owner && ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, owner);
        ::CloseHandle(token);
    }
    BOOL member = FALSE;
    if (!mine && owner && ::CheckTokenMembership(nullptr, owner, &member)) mine = member;
    ::LocalFree(sd);
    return mine;
}

// The file a link finally leads to, as a plain path.
std::string finalPath(const std::string& path) {
    HandleCloser h{::CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (h.h == INVALID_HANDLE_VALUE) throwWin32(path, ::GetLastError());
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h.h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) throwWin32(path, ::GetLastError());
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n + 1);
    }
    // "\\?\C:\..." and "\\?\UNC\server\..." as the user writes them.
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
    return upperDrive(narrow(buf));
}

} // namespace

std::FILE* openForInput(const std::string& path, uint64_t maxBytes) {
    quietCriticalErrors();
    if (isFolder(path)) throw RuntimeError::pathFileAccess(path, "it is a folder");
    HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throwWin32(path, ::GetLastError());
    // Only a file on a disk: no pipe, console or other device.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        throw RuntimeError::pathFileAccess(path, "it is not a regular file");
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size) || size.QuadPart < 0 || uint64_t(size.QuadPart) > maxBytes) {
        ::CloseHandle(h);
        throw RuntimeError::pathFileAccess(path, "it is too large to be a settings file");
    }
    return streamFor(h, false, path);
}

Replacement createReplacement(const std::string& path) {
    quietCriticalErrors();
    std::string target = path;
    const DWORD a = attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES) {
        // Only the user's own link is followed.
        if ((a & FILE_ATTRIBUTE_REPARSE_POINT) && !ownedByUser(path))
            throw RuntimeError::permissionDenied(
                path + " (it is a link that belongs to another user; the settings are not written through it)");
        // Moving a file over a link replaces the link itself, so the
        // replacement goes to the file the path finally leads to, and a
        // link stays a link. (Wine shows a link as the file it leads to:
        // only the final path tells.)
        const std::string final = finalPath(path);
        if (::_wcsicmp(widen(final).c_str(), widen(path).c_str()) != 0) target = final;
    }
    const DWORD t = attributes(target);
    if (t != INVALID_FILE_ATTRIBUTES && (t & FILE_ATTRIBUTE_DIRECTORY))
        throw RuntimeError::pathFileAccess(target, "a folder of that name is in the way");
    Replacement r;
    r.target = target;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        r.temporary = target + ".new-" + uniqueSuffix(uint64_t(::GetCurrentProcessId()));
        // Only a name that nothing holds: never a file or link already there.
        h = ::CreateFileW(widen(r.temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
                throwWin32(r.temporary, error);
        }
    }
    try {
        r.file = streamFor(h, true, r.temporary);
    } catch (...) {
        ::DeleteFileW(widen(r.temporary).c_str());
        throw;
    }
    return r;
}

void commitReplace(std::FILE* file, const std::string& temporary, const std::string& target) {
    DWORD win32Error = 0;
    int crtError = 0;
    auto failFromCrt = [&] {
        crtError = errno;
        win32Error = _doserrno;
    };
    _doserrno = 0;
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (!ok) failFromCrt();
    if (ok && !::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))))) {
        ok = false;
        win32Error = ::GetLastError();
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failFromCrt();
    }
    bool folderInTheWay = false;
    if (ok) {
        const DWORD a = attributes(target);
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
            ok = false;
            folderInTheWay = true;
        } else if (!::MoveFileExW(widen(temporary).c_str(), widen(target).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            ok = false;
            win32Error = ::GetLastError();
        }
    }
    if (ok) return;
    ::DeleteFileW(widen(temporary).c_str());
    if (folderInTheWay) throw RuntimeError::pathFileAccess(target, "a folder of that name is in the way");
    if (win32Error) throwWin32(target, win32Error);
    throwErrno(target, crtError ? crtError : EIO);
}

void removeFile(const std::string& path) { ::DeleteFileW(widen(path).c_str()); }

std::string lastErrorText() {
    if (_doserrno) return errorText(DWORD(_doserrno));
    return std::strerror(errno);
}

void throwFileError(const std::string& path) {
    // The C runtime keeps the system's own code beside errno when a call
    // of the system failed; it tells more than errno does.
    const DWORD code = DWORD(_doserrno);
    const int e = errno;
    _doserrno = 0;
    if (code) throwWin32(path, code);
    throwErrno(path, e);
}

std::vector<FolderEntry> listFolder(const std::string& path) {
    quietCriticalErrors();
    std::wstring pattern = widen(path);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    std::vector<FolderEntry> entries;
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A root folder with nothing in it has not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && isFolder(path)) return entries;
        throwWin32(path, error);
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // Hidden and system entries stay out of the lists, as Explorer
        // keeps them out of sight.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        entries.push_back({narrow(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(h, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(h);
    if (error != ERROR_NO_MORE_FILES) throwWin32(path, error);
    return entries;
}

bool isFolder(const std::string& path) {
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<Drive> listDrives() {
    quietCriticalErrors();
    std::vector<Drive> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const wchar_t letter = wchar_t(L'A' + i);
        const std::wstring root = std::wstring(1, letter) + L":\\";
        Drive d;
        d.path = std::string(1, char('A' + i)) + ":";
        // Only a local disk is asked for its name: a floppy, a CD drive or a
        // network share can keep us waiting, or ask for a medium.
        const UINT type = ::GetDriveTypeW(root.c_str());
        if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
            wchar_t label[MAX_PATH + 1] = {};
            if (::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
                d.label = narrow(label);
        }
        drives.push_back(std::move(d));
    }
    return drives;
}

} // namespace forms::os
