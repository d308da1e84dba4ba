#include "forms/TextFile.h"

#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "forms/os/Os.h"

#include <cerrno>

namespace forms {

namespace {

TextFileTable::Entry& entryFor(int fileNumber, FileMode mode) {
    auto& entries = Runtime::get().files().entries();
    auto it = entries.find(fileNumber);
    if (it == entries.end() || it->second.mode != mode) throw RuntimeError::badFileNumber();
    return it->second;
}

void write(int fileNumber, TextFileTable::Entry& e, const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), e.file) != bytes.size()) {
        const int saved = errno;
        const std::string path = e.path;
        Abandon(fileNumber);
        errno = saved;
        os::throwFileError(path);
    }
}

} // namespace

TextFileTable::~TextFileTable() {
    // Files left open when the program ends: inputs close; outputs that were
    // never closed never take the target's place.
    for (auto& [number, e] : entries_) {
        if (e.file) std::fclose(e.file);
        if (e.mode == FileMode::Output && !e.temporary.empty()) os::removeFile(e.temporary);
    }
}

void Open(const std::string& path, FileMode mode, int fileNumber) {
    auto& entries = Runtime::get().files().entries();
    if (entries.count(fileNumber)) throw RuntimeError::fileAlreadyOpen();
    if (path.empty()) throw RuntimeError::badFileNumber();
    TextFileTable::Entry e;
    e.mode = mode;
    e.path = path;
    if (mode == FileMode::Input) {
        if (os::isFolder(path)) throw RuntimeError::pathFileAccess(path, "it is a folder");
        e.file = os::openFile(path, "rb");
        if (!e.file) os::throwFileError(path);
    } else {
        if (os::isFolder(path)) throw RuntimeError::pathFileAccess(path, "a folder of that name is in the way");
        e.temporary = path + ".new";
        e.file = os::openFile(e.temporary, "wb");
        if (!e.file) os::throwFileError(e.temporary);
    }
    entries.emplace(fileNumber, std::move(e));
}

void LineInput(int fileNumber, std::string& target) {
    auto& e = entryFor(fileNumber, FileMode::Input);
    std::string line;
    int c = std::getc(e.file);
    if (c == EOF) throw RuntimeError::inputPastEnd();
    while (c != EOF && c != '\n' && c != '\r') {
        line += char(c);
        c = std::getc(e.file);
    }
    if (c == '\r') {
        const int next = std::getc(e.file);
        if (next != '\n' && next != EOF) std::ungetc(next, e.file);
    }
    target = Runtime::get().backend().fromAnsi(line);
}

void Print(int fileNumber, const std::string& text) {
    auto& e = entryFor(fileNumber, FileMode::Output);
    write(fileNumber, e, Runtime::get().backend().toAnsi(text) + "\r\n");
}

void Print(int fileNumber, int16_t number) {
    auto& e = entryFor(fileNumber, FileMode::Output);
    // The place of the sign holds a blank for a number of 0 or more.
    const std::string digits = number < 0 ? std::to_string(number) : " " + std::to_string(number);
    write(fileNumber, e, digits + " \r\n");
}

void Close(int fileNumber) {
    auto& entries = Runtime::get().files().entries();
    auto it = entries.find(fileNumber);
    if (it == entries.end()) return; // closing a file that is not open does nothing
    TextFileTable::Entry e = std::move(it->second);
    entries.erase(it);
    if (e.mode == FileMode::Input) {
        std::fclose(e.file);
        return;
    }
    os::commitReplace(e.file, e.temporary, e.path);
}

void Abandon(int fileNumber) {
    auto& entries = Runtime::get().files().entries();
    auto it = entries.find(fileNumber);
    if (it == entries.end()) return;
    TextFileTable::Entry e = std::move(it->second);
    entries.erase(it);
    if (e.file) std::fclose(e.file);
    if (e.mode == FileMode::Output) os::removeFile(e.temporary);
}

} // namespace forms
