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

// Opens a file with fopen's modes ("rb", "wb").
std::FILE* openFile(const std::string& path, const char* mode);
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
