/*
 * Turns a folder into rows, first its chain of parents and itself, then its sorted subfolders, and
 * mirrors them in a native list. Reading is put off until rows are needed, or done at once by
 * setPath. A double-click goes through the form to setPath, which replaces the rows, shows them
 * and then raises onChange.
 */
#include "forms/DirListBox.h"

#include "forms/FolderPath.h"
#include "forms/Interaction.h"
#include "forms/RuntimeError.h"
#include "forms/Strings.h"
#include "forms/os/Os.h"

#include <algorithm>

namespace forms {

DirListBox::DirListBox(Form& form, std::string name, Control* container)
    : Control(form, std::move(name), container), path_(FolderPath::normalize(os::currentFolder())) {}

void DirListBox::list(const std::string& path, std::vector<std::string>& rows, size_t& chainLength) const {
    // Read first, since this can throw: rows and chainLength are then still untouched.
    auto entries = os::listFolder(path);
    std::vector<std::string> subfolders;
    for (const auto& e : entries)
        if (e.folder) subfolders.push_back(e.name);
    std::sort(subfolders.begin(), subfolders.end(),
              [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    rows = FolderPath::chain(path);
    // Marks where the subfolders begin: a chain of 3 and 2 subfolders give 5 rows and a
    // chainLength of 3.
    chainLength = rows.size();
    for (const auto& s : subfolders) rows.push_back(FolderPath::join(path, s));
}

void DirListBox::ensureListed() const {
    if (listed_) return;
    // Set before reading, so a folder that fails is not tried again on every call; its chain alone
    // is shown.
    listed_ = true;
    try {
        list(path_, rows_, chainLength_);
    } catch (const RuntimeError&) {
        rows_ = FolderPath::chain(path_);
        chainLength_ = rows_.size();
    }
}

const std::vector<std::string>& DirListBox::rowPaths() const {
    ensureListed();
    return rows_;
}

void DirListBox::setPath(const std::string& path) {
    const std::string normal = FolderPath::normalize(path);
    std::vector<std::string> rows;
    size_t chainLength = 0;
    // Filled into locals, so an error leaves the open folder and its rows unchanged.
    list(normal, rows, chainLength);
    const bool changed = normal != path_;
    path_ = normal;
    rows_ = std::move(rows);
    chainLength_ = chainLength;
    listed_ = true;
    showRows();
    // Raised last, so the handler sees the new path and rows. Setting the same folder again
    // refreshes the rows without raising it.
    if (changed && onChange) onChange();
}

void DirListBox::peerActivated(int index) {
    ensureListed();
    if (index < 0 || size_t(index) >= rows_.size()) return;
    // Copied, because setPath replaces rows_ while the handler still needs the text.
    const std::string target = rows_[size_t(index)];
    raise([this, target] {
        try {
            setPath(target);
        } catch (const RuntimeError& e) {
            // A folder the user cannot open: say so and stay where we are.
            MsgBox("The folder " + target + " cannot be opened.\n\n" + e.description(), MsgBoxStyle::Exclamation);
            // Puts the selection back on the folder that is still open.
            showRows();
        }
    });
}

void DirListBox::showRows() {
    if (!peer_) return;
    ensureListed();
    const char sep = os::separator();
    std::vector<ListRow> rows;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const bool inChain = i < chainLength_;
        // Chain rows are indented by their depth and subfolders one step below the last: a chain
        // of 3 gets 0, 1 and 2, its subfolders all 3.
        rows.push_back({FolderPath::leaf(rows_[i], sep), inChain ? int(i) : int(chainLength_),
                        inChain ? RowIcon::FolderOpen : RowIcon::FolderClosed});
    }
    peer_->setRows(rows);
    // The last chain row is the open folder.
    peer_->setSelected(chainLength_ > 0 ? int(chainLength_) - 1 : -1);
}

void DirListBox::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createList(container, ListStyle::Folders, *this);
    showRows();
    replayCommon();
}

} // namespace forms
