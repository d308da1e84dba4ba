/*
 * Implements files, folders, locks, clocks and drives on POSIX calls, with errno as the state that
 * ties the file functions together. A failing call leaves its reason there, cleanup code saves and
 * restores it, and throwFileError turns it into a RuntimeError. Saving takes two steps:
 * createReplacement hands out an open temporary beside the final target, and commitReplace closes
 * it and renames it into place. Drives come from the kernel's mount table, filtered by browsable
 * and joined with volume labels by device path.
 */
#include "forms/os/Os.h"
#include "forms/os/posix/MountTable.h"

#include "forms/RuntimeError.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace forms::os {

std::string programFolder() {
    std::string buf(PATH_MAX, '\0');
    // readlink writes no closing zero and returns the length, so the buffer is cut to that length
    // below.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return currentFolder();
    buf.resize(size_t(n));
    const size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return currentFolder();
    // "/opt/app/run" gives "/opt/app"; a program directly in the root gives "/" instead of an
    // empty text.
    return slash == 0 ? "/" : buf.substr(0, slash);
}

std::string currentFolder() {
    std::string buf(PATH_MAX, '\0');
    if (!::getcwd(buf.data(), buf.size())) return "/";
    // getcwd ends the path with a zero; the rest of the buffer has to go, or it would count as
    // part of the text.
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

char separator() { return '/'; }

std::string commandLine(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

bool takeInstanceLock(const std::string& name) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtimeDir && *runtimeDir ? runtimeDir : "/tmp";
    // The user id in the name keeps users apart when they share /tmp.
    const std::string path = dir + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
    // Never follow a link someone else planted. The descriptor stays open,
    // and locked, until the process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true; // no place for a lock: do not keep the program from running
    // LOCK_NB makes a second instance fail at once with EWOULDBLOCK instead of waiting for the
    // first to end. Any other failure counts as success, like a lock file that cannot be opened.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
}

// Counts from an unspecified start and does not follow changes of the system's date, so only
// differences between two readings mean anything.
int64_t monotonicMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t clockSeed() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(high_resolution_clock::now().time_since_epoch()).count());
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

const char* notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    return "it is not a regular file";
}

[[noreturn]] void closeAndThrow(int fd, const std::string& path) {
    // close may overwrite errno, and throwFileError chooses the error by it.
    const int e = errno;
    ::close(fd);
    errno = e;
    throwFileError(path);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The mask can only be read by setting it, so it is set to 0 and put straight back. It is applied
// by hand here because fchmod, unlike open, ignores it: a mask of 022 gives 0644.
mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::FILE* openForInput(const std::string& path, uint64_t maxBytes) {
    // Look before opening: opening a device or a FIFO can wait or do
    // something of its own.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throwFileError(path);
    if (!S_ISREG(st.st_mode)) throw RuntimeError::pathFileAccess(path, notRegular(st.st_mode));
    // O_NONBLOCK keeps the open from waiting if the name has become a FIFO since the stat above;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throwFileError(path);
    // What was opened is what counts: the name may have changed meanwhile.
    if (::fstat(fd, &st) != 0) closeAndThrow(fd, path);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RuntimeError::pathFileAccess(path, notRegular(st.st_mode));
    }
    // The sign is tested first, since a negative size would turn into a huge number in the
    // unsigned comparison.
    if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        throw RuntimeError::pathFileAccess(path, "it is too large to be a settings file");
    }
    // On success the stream owns the descriptor, and fclose closes both; on failure the descriptor
    // is still ours to close.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) closeAndThrow(fd, path);
    return file;
}

Replacement createReplacement(const std::string& path) {
    // Where the file really is: the user's own links are followed, one
    // after another, to the file they lead to.
    std::string target = path;
    struct stat st{};
    bool exists = false;
    // Each round examines one name with lstat, which reports a link itself and not what it leads
    // to. The loop ends at a regular file or at a name that does not exist; in the first case st
    // still describes that file, and its mode is used further down.
    for (int links = 0;; ++links) {
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT) throwFileError(target);
            break; // a new file, where the path (or the user's link) says
        }
        if (!S_ISLNK(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) throw RuntimeError::pathFileAccess(target, "a folder of that name is in the way");
            if (!S_ISREG(st.st_mode)) throw RuntimeError::pathFileAccess(target, notRegular(st.st_mode));
            exists = true;
            break;
        }
        // The rule the kernel applies to links in shared folders: a link
        // is followed only for the user it belongs to.
        if (st.st_uid != ::geteuid())
            throw RuntimeError::permissionDenied(
                target + " (it is a link that belongs to another user; the settings are not written through it)");
        // Forty links are followed and the next one fails, so links that lead in a circle end in
        // an error and not in an endless loop.
        if (links == 40) {
            errno = ELOOP;
            throwFileError(path);
        }
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0) throwFileError(target);
        to.resize(size_t(n));
        // A relative link counts from the folder that holds it: "/home/u/a.ini" leading to
        // "conf/a.ini" becomes "/home/u/conf/a.ini".
        target = !to.empty() && to[0] == '/' ? to : folderOf(target) + "/" + to;
    }
    Replacement r;
    r.target = target;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // The temporary sits in the target's own folder because rename cannot move a file from one
        // file system to another.
        r.temporary = target + ".new-" + uniqueSuffix(uint64_t(::getpid()));
        // Only a name that nothing holds: never a file, link or FIFO that
        // is already there.
        fd = ::open(r.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try, with a new suffix each time; after 101
        // names, or on any other error, it gives up.
        if (fd < 0 && (errno != EEXIST || attempt == 100)) throwFileError(r.temporary);
    }
    // The replacement keeps the old file's permissions; a new file gets
    // what any new file of the user gets.
    if (::fchmod(fd, exists ? st.st_mode & 07777 : creationMode()) != 0) {
        // From here on the temporary exists, so a failure has to remove it, and errno must outlast
        // both cleanup calls.
        const int e = errno;
        ::close(fd);
        ::unlink(r.temporary.c_str());
        errno = e;
        throwFileError(r.temporary);
    }
    r.file = ::fdopen(fd, "wb");
    if (!r.file) {
        const int e = errno;
        ::close(fd);
        ::unlink(r.temporary.c_str());
        errno = e;
        throwFileError(r.temporary);
    }
    return r;
}

std::string lastErrorText() { return std::strerror(errno); }

void throwFileError(const std::string& path) {
    // Saved first, because building the text below may change errno.
    const int e = errno;
    const std::string why = path + " (" + std::strerror(e) + ")";
    switch (e) {
    case ENOENT: throw RuntimeError::fileNotFound(path);
    case ENOTDIR: throw RuntimeError::pathNotFound(path);
    case EACCES:
    case EPERM:
    case EROFS: throw RuntimeError::permissionDenied(why);
    case ENOSPC:
    case EDQUOT: throw RuntimeError::diskFull(why);
    default: throw RuntimeError::pathFileAccess(path, std::strerror(e));
    }
}

// Takes over the stream and closes it whatever happens, so the caller must not use it afterwards.
void commitReplace(std::FILE* file, const std::string& temporary, const std::string& target) {
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    // fflush hands the bytes to the kernel and fsync sends them to the disk. Both come before the
    // rename, so that a crash cannot leave the target's name on a half-written file.
    ok = ok && ::fsync(::fileno(file)) == 0;
    int savedErrno = errno;
    // A failing close counts as well, but it does not replace the reason of an earlier failure.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok) {
        struct stat st{};
        if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ok = false;
            savedErrno = EISDIR;
        } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
            ok = false;
            savedErrno = errno;
        }
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = savedErrno;
        throwFileError(target);
    }
    // Make the new name durable too.
    const int dfd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already in place by now, so a folder that cannot be opened or synced is not
    // reported as a failed save.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

std::vector<FolderEntry> listFolder(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) throwFileError(path);
    std::vector<FolderEntry> entries;
    const std::string base = !path.empty() && path.back() == '/' ? path : path + "/";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool folder = e->d_type == DT_DIR;
        // Some file systems do not report a type, and a link reports only that it is one. stat
        // follows the link, so a link to a folder is listed as a folder and a broken link as a
        // file.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st{};
            folder = ::stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, folder});
    }
    ::closedir(d);
    return entries;
}

bool isFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The mount table escapes blanks and a few other characters as \ooo.
std::string unescapeMount(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash: "My\040Disk" becomes "My Disk", as octal 040
        // is 32, a blank. Anything else is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The added slash makes "/run" match "/run/user" but not "/runner".
bool startsWithFolder(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

bool browsable(const std::string& mountPoint, const std::string& fsType) {
    static const char* const pseudo[] = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "debugfs", "tracefs",
        "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc",
        "efivarfs", "rpc_pipefs", "nsfs", "squashfs", "ramfs", "selinuxfs", "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.snapfuse", "nfsd", "tmpfs", "overlay"};
    // The order of the tests matters. The root passes even as an overlay, and "/run/media/" has to
    // be accepted before the list that refuses everything under "/run"; a pseudo file system is
    // refused in both places.
    if (mountPoint == "/") return true; // whatever it is, the root is a place to browse
    for (const char* p : pseudo)
        if (fsType == p) return false;
    if (mountPoint.rfind("/run/media/", 0) == 0) return true; // removable media on some systems
    for (const char* f : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot", "/var/lib", "/var/snap"})
        if (startsWithFolder(mountPoint, f)) return false;
    return true;
}

std::map<std::string, std::string> labelsByDevice() {
    std::map<std::string, std::string> labels;
    const std::string dir = "/dev/disk/by-label";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return labels;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        char target[PATH_MAX];
        const std::string link = dir + "/" + name;
        // The entry's name is the label and its link leads to the device. Resolving it gives a key
        // such as "/dev/sdb1", the form in which the mount table names its source.
        if (::realpath(link.c_str(), target)) labels[target] = unescapeMount(name);
    }
    ::closedir(d);
    return labels;
}

} // namespace

std::vector<Drive> drivesFromMountTable(std::istream& mountinfo, const std::map<std::string, std::string>& labels,
                                        const std::string& home) {
    std::vector<Drive> drives{{"/", ""}};
    // Keeps each path once, at its first position; a later entry can only supply a label that was
    // lacking. The root is there from the start, so it stays first and is present even if the
    // table is empty.
    auto add = [&](const std::string& path, const std::string& label) {
        for (auto& d : drives)
            if (d.path == path) {
                if (d.label.empty()) d.label = label;
                return;
            }
        drives.push_back({path, label});
    };
    std::string line;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint, options, field, fsType, source;
        fields >> id >> parent >> devno >> root >> mountPoint >> options;
        // A varying number of optional fields, possibly none, ends with "-". In "36 35 8:17 /
        // /media/usb rw shared:1 - vfat /dev/sdb1 rw" this skips "shared:1", and the next two
        // fields are the type and the device.
        while (fields >> field && field != "-") {}
        fields >> fsType >> source;
        mountPoint = unescapeMount(mountPoint);
        if (!browsable(mountPoint, fsType)) continue;
        auto it = labels.find(unescapeMount(source));
        add(mountPoint, it == labels.end() ? std::string() : it->second);
    }
    // The user's home folder is where most pictures live.
    if (!home.empty() && home[0] == '/') add(home, "");
    return drives;
}

std::vector<Drive> listDrives() {
    // From the kernel's mount table only: nothing here touches a mounted
    // file system, so an unreachable network mount cannot make us wait.
    std::ifstream in("/proc/self/mountinfo");
    const char* home = std::getenv("HOME");
    return drivesFromMountTable(in, labelsByDevice(), home ? home : "");
}

} // namespace forms::os
