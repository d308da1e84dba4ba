// Sequential text files, by file number. Reading takes CR LF, a lone LF and
// a lone CR each as a line end, and only ever reads a regular file. Writing
// goes to a fresh temporary file beside the target, which takes the
// target's place only when the file is closed, so a failure or a crash
// never leaves a half-written file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace forms {

enum class FileMode { Input, Output };

// The largest text file the runtime reads or writes: a larger file is not
// opened for input, and output that would grow beyond it fails. Twice what
// 32,767 entries of the longest path Windows lists (MAX_PATH) take, and
// small enough that reading the largest file never keeps the saver from
// ending on a key for long.
constexpr uint64_t MaxFileBytes = uint64_t(16) << 20;

void Open(const std::string& path, FileMode mode, int fileNumber);
// Reads the next line into `target`, without its line end; at the end of
// the file RuntimeError 62, and `target` keeps its value.
void LineInput(int fileNumber, std::string& target);
// The same, but the end of the file is no error: false, and `target` keeps
// its value. (A loop that reads past the end many times pays for no
// exception each time.)
bool ReadLine(int fileNumber, std::string& target);
// Writes the text, then CR LF.
void Print(int fileNumber, const std::string& text);
// Writes a blank, the decimal digits, a blank, then CR LF.
void Print(int fileNumber, int16_t number);
// Closes the file; an output file takes its target's place now, or a
// RuntimeError tells why it could not (the target stays as it was).
void Close(int fileNumber);
// Closes the file without writing it: an output file's target stays as it was.
void Abandon(int fileNumber);

class TextFileTable {
public:
    TextFileTable() = default;
    ~TextFileTable();
    TextFileTable(const TextFileTable&) = delete;
    TextFileTable& operator=(const TextFileTable&) = delete;

    struct Entry {
        std::FILE* file = nullptr;
        FileMode mode = FileMode::Input;
        std::string path;
        std::string temporary;
        std::string target; // where the output goes when it is closed
        uint64_t bytes = 0; // read or written so far
        // Input read ahead of the lines handed out.
        std::string buffer;
        size_t at = 0;
        bool atEnd = false;
    };
    std::map<int, Entry>& entries() { return entries_; }

private:
    std::map<int, Entry> entries_;
};

} // namespace forms
