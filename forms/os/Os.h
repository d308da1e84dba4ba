// What the forms runtime needs of the operating system, apart from windows:
// files and folders, the program's place, the single-instance lock, clocks.
// Paths are UTF-8 texts. Failures are RuntimeErrors naming the path and the
// system's reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace forms::os {

// The folder that holds the running executable, without a closing separator
// (except for a root folder).
std::string programFolder();
std::string currentFolder();
// The platform's directory separator.
char separator();

// The arguments of the command line as one text, without the program's name.
std::string commandLine(int argc, char** argv);

// Takes the lock that one instance of the program holds for its lifetime;
// false when another running instance holds it. The system releases the
// lock when the process ends, however it ends.
bool takeInstanceLock(const std::string& name);

int64_t monotonicMicros();
uint64_t clockSeed();
// Eight letters and digits for a file name that no earlier run is likely to
// have left behind; the process's id keeps two runs started at once apart.
std::string uniqueSuffix(uint64_t processId);

// Opens a file with fopen's modes ("rb", "wb").
std::FILE* openFile(const std::string& path, const char* mode);
// Opens a regular file for reading. Anything else (a folder, a FIFO, a
// device, a socket) is refused before it is opened, and the open itself
// never waits, so a name that someone swapped in meanwhile cannot hold the
// program up either; a file larger than `maxBytes` is refused as well. The
// handle never waits on a read: a read that would wait ends the file.
std::FILE* openForInput(const std::string& path, uint64_t maxBytes);

// A fresh file that is to take the place of `target` when it is complete.
struct Replacement {
    std::FILE* file = nullptr;
    std::string temporary; // its name, beside the target
    std::string target;    // the file it replaces: the path, or where the user's own link leads
};
// Creates the replacement for the file `path`: a temporary of a new, unique
// name beside the file, created exclusively, so that nothing already there
// under any name (a file, a link, a FIFO) is ever opened. A link at `path`
// that belongs to the user is followed, so the replacement goes to its
// target and the link stays; another user's link is refused, and so is a
// target that is no regular file.
Replacement createReplacement(const std::string& path);
// Makes the written bytes durable, closes the file and puts it in the place
// of `target` in one step. On failure the temporary file is removed, the
// target is left as it was, and a RuntimeError tells why.
void commitReplace(std::FILE* file, const std::string& temporary, const std::string& target);
void removeFile(const std::string& path);
// The system's text for the last failure of a file operation.
std::string lastErrorText();
// A RuntimeError for the last failure of a file operation on `path`.
[[noreturn]] void throwFileError(const std::string& path);

struct FolderEntry {
    std::string name;
    bool folder = false;
};
// The entries of a folder (without "." and ".."), unsorted.
std::vector<FolderEntry> listFolder(const std::string& path);
bool isFolder(const std::string& path);

struct Drive {
    std::string path;  // what a folder list accepts as its path
    std::string label; // empty when it has none
};
// The places a user browses as drives. Never waits on an unreachable
// network file system.
std::vector<Drive> listDrives();

} // namespace forms::os
