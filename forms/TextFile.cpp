#include "forms/TextFile.h"

#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "forms/os/Os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace forms {

namespace {

TextFileTable::Entry& entryFor(int fileNumber, FileMode mode) {
    auto& entries = Runtime::get().files().entries();
    auto it = entries.find(fileNumber);
    if (it == entries.end() || it->second.mode != mode) throw RuntimeError::badFileNumber();
    return it->second;
}

void write(int fileNumber, TextFileTable::Entry& e, const std::string& bytes) {
    if (bytes.size() > MaxFileBytes - e.bytes) {
        const std::string path = e.path;
        Abandon(fileNumber);
        throw RuntimeError::pathFileAccess(path, "it would be larger than " + std::to_string(MaxFileBytes >> 20) +
                                                     " MB, the most a settings file may hold");
    }
    e.bytes += bytes.size();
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
        e.file = os::openForInput(path, MaxFileBytes);
    } else {
        os::Replacement r = os::createReplacement(path);
        e.file = r.file;
        e.temporary = std::move(r.temporary);
        e.target = std::move(r.target);
    }
    entries.emplace(fileNumber, std::move(e));
}

namespace {

// Reads the next piece of an input file behind what is buffered; false at
// the end of the file.
bool readMore(TextFileTable::Entry& e) {
    if (e.atEnd) return false;
    e.buffer.erase(0, e.at);
    e.at = 0;
    // A file that grows while it is read ends at the size a file may have.
    char chunk[65536];
    const size_t want = size_t(std::min<uint64_t>(sizeof chunk, MaxFileBytes - e.bytes));
    const size_t got = want ? std::fread(chunk, 1, want, e.file) : 0;
    e.buffer.append(chunk, got);
    e.bytes += got;
    if (got == 0) e.atEnd = true;
    return got > 0;
}

// The first CR or LF at or after `from`, or npos. Two byte searches, the
// second only up to where the first found its byte, so a long line costs a
// pass at memchr's speed.
size_t lineEnd(const std::string& buffer, size_t from) {
    if (from >= buffer.size()) return std::string::npos;
    const char* begin = buffer.data() + from;
    const size_t length = buffer.size() - from;
    const void* lf = std::memchr(begin, '\n', length);
    const size_t upTo = lf ? size_t(static_cast<const char*>(lf) - begin) : length;
    const void* cr = std::memchr(begin, '\r', upTo);
    if (cr) return from + size_t(static_cast<const char*>(cr) - begin);
    return lf ? from + upTo : std::string::npos;
}

} // namespace

bool ReadLine(int fileNumber, std::string& target) {
    auto& e = entryFor(fileNumber, FileMode::Input);
    size_t scanned = e.at;
    for (;;) {
        const size_t end = lineEnd(e.buffer, scanned);
        if (end != std::string::npos) {
            std::string line = e.buffer.substr(e.at, end - e.at);
            e.at = end + 1;
            // CR LF is one line end: a CR at the end of what is buffered
            // looks at the next piece first.
            if (e.buffer[end] == '\r') {
                if (e.at == e.buffer.size()) readMore(e);
                if (e.at < e.buffer.size() && e.buffer[e.at] == '\n') ++e.at;
            }
            target = Runtime::get().backend().fromAnsi(line);
            return true;
        }
        scanned = e.buffer.size() - e.at; // what readMore keeps, from its new start
        if (!readMore(e)) break;
    }
    // The end of the file: a last line without a line end is read whole.
    if (e.at >= e.buffer.size()) return false;
    std::string line = e.at == 0 ? std::move(e.buffer) : e.buffer.substr(e.at);
    e.buffer.clear();
    e.at = 0;
    target = Runtime::get().backend().fromAnsi(line);
    return true;
}

void LineInput(int fileNumber, std::string& target) {
    if (!ReadLine(fileNumber, target)) throw RuntimeError::inputPastEnd();
}

void Print(int fileNumber, const std::string& text) {
    auto& e = entryFor(fileNumber, FileMode::Output);
    write(fileNumber, e, Runtime::get().backend().toAnsi(text) + "\r\n");
}

void Print(int fileNumber, int16_t number) {
    auto& e = entryFor(fileNumber, FileMode::Output);
    // The place of the sign holds a blank for a number of 0 or more; a
    // blank follows the number. The line is built up in place.
    std::string line;
    if (number >= 0) line += ' ';
    line += std::to_string(number);
    line += " \r\n";
    write(fileNumber, e, line);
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
    os::commitReplace(e.file, e.temporary, e.target);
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
