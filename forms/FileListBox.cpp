/*
 * Shows the names in one folder that match a list of patterns, sorted, with at most one selected.
 * setPath reads at once and reports errors, while the starting folder and a new pattern are read
 * on demand through ensureListed. Both setters drop the selection. The user's choices set
 * listIndex_ first and then reach onClick or onDblClick through the form.
 */
#include "forms/FileListBox.h"

#include "forms/FolderPath.h"
#include "forms/RuntimeError.h"
#include "forms/Strings.h"
#include "forms/os/Os.h"

#include <algorithm>

namespace forms {


// Only the path is kept here; the folder is read when the list is first needed.
FileListBox::FileListBox(Form& form, std::string name, Control* container)
    : Control(form, std::move(name), container), path_(os::currentFolder()) {}

namespace {

// The patterns of a Pattern text, each without its blanks and in small letters.
std::vector<std::string> splitPatterns(const std::string& pattern) {
    std::vector<std::string> out;
    size_t start = 0;
    // The text " *.BMP; ;*.gif" gives "*.bmp" and "*.gif", as blank parts are dropped. At start ==
    // size the last part is empty, and end + 1 then ends the loop. An empty text gives no
    // patterns, which match no file.
    while (start <= pattern.size()) {
        size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        std::string one = AsciiLower(Trim(pattern.substr(start, end - start)));
        if (!one.empty()) out.push_back(std::move(one));
        start = end + 1;
    }
    return out;
}

bool matchesOne(const std::string& lowerName, const std::string& lowerPattern) {
    // "*.*" admits every name, also one without a dot, as it does on Windows.
    if (lowerPattern == "*.*") return true;
    return Like(lowerName, lowerPattern);
}

bool matchesAny(const std::string& fileName, const std::vector<std::string>& patterns) {
    // Patterns are already in small letters, so lowering the name once lets photo.JPG match *.jpg.
    const std::string name = AsciiLower(fileName);
    for (const auto& p : patterns)
        if (matchesOne(name, p)) return true;
    return false;
}

} // namespace

bool FileListBox::matchesPattern(const std::string& fileName, const std::string& pattern) {
    return matchesAny(fileName, splitPatterns(pattern));
}

std::vector<std::string> FileListBox::read(const std::string& path) const {
    // Split once for the whole folder rather than once for each file.
    const auto patterns = splitPatterns(pattern_);
    std::vector<std::string> files;
    for (const auto& e : os::listFolder(path))
        if (!e.folder && matchesAny(e.name, patterns)) files.push_back(e.name);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    return files;
}

void FileListBox::ensureListed() const {
    if (listed_) return;
    // Set first, so an unreadable folder is not read again on every call.
    listed_ = true;
    try {
        files_ = read(path_);
    } catch (const RuntimeError&) {
        // The folder the program started in may be unreadable: the list
        // then starts empty.
        files_.clear();
    }
}

void FileListBox::setPath(const std::string& path) {
    const std::string normal = FolderPath::normalize(path);
    // Read before any member changes: if it throws, the old path, files and selection stay.
    auto files = read(normal);
    path_ = normal;
    files_ = std::move(files);
    listed_ = true;
    // The old index would point at a different file in the new list.
    listIndex_ = -1;
    showRows();
}

void FileListBox::setPattern(const std::string& pattern) {
    pattern_ = pattern;
    // With a peer, showRows rereads the folder at once; without one, the next query does. Either
    // way an unreadable folder gives an empty list here, not an error as in setPath.
    listed_ = false;
    listIndex_ = -1;
    showRows();
}

std::string FileListBox::FileName() const {
    ensureListed();
    return listIndex_ >= 0 && size_t(listIndex_) < files_.size() ? files_[size_t(listIndex_)] : std::string();
}

int16_t FileListBox::ListCount() const {
    ensureListed();
    // The count is 16 bits wide, so it stops at 32767: a folder with 40,000 matches reports 32767,
    // while List takes a wider index and still reaches the rest.
    return static_cast<int16_t>(std::min<size_t>(files_.size(), 32767));
}

std::string FileListBox::List(int32_t index) const {
    ensureListed();
    if (index < 0) throw RuntimeError(381, "Invalid property array index");
    // An index past the end gives an empty string; only a negative one is an error.
    return size_t(index) < files_.size() ? files_[size_t(index)] : std::string();
}

void FileListBox::setListIndex(int16_t index) {
    // -1 is allowed and clears the selection. ListCount also makes sure the list has been read
    // before the check.
    if (index < -1 || index >= ListCount()) throw RuntimeError::invalidPropertyValue();
    listIndex_ = index;
    if (peer_) peer_->setSelected(listIndex_);
}

void FileListBox::peerSelected(int index) {
    ensureListed();
    if (index < 0 || size_t(index) >= files_.size()) {
        listIndex_ = -1;
        return;
    }
    listIndex_ = static_cast<int16_t>(index);
    raise([this] {
        // Checked again when the handler runs, because a new path or pattern may have cleared the
        // selection since it was posted.
        if (onClick && listIndex_ >= 0) onClick();
    });
}

void FileListBox::peerActivated(int index) {
    ensureListed();
    if (index < 0 || size_t(index) >= files_.size()) return;
    // Selects the row as well, so FileName gives the activated file inside onDblClick.
    listIndex_ = static_cast<int16_t>(index);
    raise([this] {
        if (onDblClick && listIndex_ >= 0) onDblClick();
    });
}

void FileListBox::showRows() {
    if (!peer_) return;
    ensureListed();
    std::vector<ListRow> rows;
    rows.reserve(files_.size());
    for (const auto& f : files_) rows.push_back({f, 0, RowIcon::None});
    peer_->setRows(rows);
    // Sent after the rows, since the index refers to them.
    peer_->setSelected(listIndex_);
}

void FileListBox::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createList(container, ListStyle::Plain, *this);
    // Needs peer_ to be set, and may read the folder now if nothing has asked for the files
    // before.
    showRows();
    replayCommon();
}

} // namespace forms
