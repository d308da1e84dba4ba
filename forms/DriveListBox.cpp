/*
 * Lists the drives once, on first use, and keeps the chosen one as a path. Choices from the user
 * and from code both end in drive_, but only the user's raise onChange, through the form. The
 * native list is filled from these members when its peer is created.
 */
#include "forms/DriveListBox.h"

#include "forms/FolderPath.h"

namespace forms {

DriveListBox::DriveListBox(Form& form, std::string name, Control* container)
    : Control(form, std::move(name), container) {}

void DriveListBox::ensureListed() const {
    if (listed_) return;
    // Must be set before driveOf is called below: driveOf calls ensureListed itself and would
    // otherwise recurse without end.
    listed_ = true;
    drives_ = os::listDrives();
    // Start on the drive that holds the folder the program started in.
    drive_ = driveOf(os::currentFolder());
    if (drive_.empty() && !drives_.empty()) drive_ = drives_.front().path;
}

std::string DriveListBox::driveOf(const std::string& folder) const {
    ensureListed();
    const std::string here = FolderPath::normalize(folder);
    const char sep = os::separator();
    std::string best;
    for (const auto& d : drives_) {
        const std::string root = FolderPath::normalize(d.path);
        // The separator keeps /media/usb2 from counting as inside /media/usb. A root that already
        // ends in one, such as /, is used as it is.
        const bool inside = here == root || here.rfind(root.back() == sep ? root : root + sep, 0) == 0;
        // For /media/usb/pics, / is taken first (1 > 0) and then replaced by /media/usb (10 > 1),
        // whichever other drives do not match.
        if (inside && root.size() > best.size()) best = d.path;
    }
    return best;
}

const std::string& DriveListBox::Drive() const {
    ensureListed();
    return drive_;
}

const std::vector<os::Drive>& DriveListBox::drives() const {
    ensureListed();
    return drives_;
}

void DriveListBox::setDrive(const std::string& drive) {
    ensureListed();
    drive_ = drive;
    // A path that matches no listed drive exactly gives -1, so no row is selected, yet Drive still
    // returns it.
    if (peer_) peer_->setSelected(indexOf(drive_));
}

int DriveListBox::indexOf(const std::string& drive) const {
    for (size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].path == drive) return int(i);
    return -1;
}

void DriveListBox::peerSelected(int index) {
    ensureListed();
    if (index < 0 || size_t(index) >= drives_.size()) return;
    // Choosing the current drive again raises nothing.
    if (drives_[size_t(index)].path == drive_) return;
    // Stored before the handler is posted, so onChange reads the new drive.
    drive_ = drives_[size_t(index)].path;
    raise([this] {
        if (onChange) onChange();
    });
}

void DriveListBox::showRows() {
    if (!peer_) return;
    ensureListed();
    std::vector<ListRow> rows;
    for (const auto& d : drives_)
        rows.push_back({d.label.empty() ? d.path : d.path + " [" + d.label + "]", 0, RowIcon::Drive});
    peer_->setRows(rows);
    peer_->setSelected(indexOf(drive_));
}

void DriveListBox::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createList(container, ListStyle::DropDown, *this);
    showRows();
    replayCommon();
}

} // namespace forms
