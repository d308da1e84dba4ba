// The drive list box: the places the user browses as drives. Choosing one
// sets Drive and raises Change.
#pragma once

#include "forms/Control.h"
#include "forms/os/Os.h"

#include <functional>
#include <memory>
#include <vector>

namespace forms {

class DriveListBox : public Control {
public:
    DriveListBox(Form& form, std::string name, Control* container = nullptr);

    // The chosen drive, as a path that a directory list box accepts.
    const std::string& Drive() const;
    // Chooses a drive from code (no Change is raised).
    void setDrive(const std::string& drive);
    // The drive that holds `folder`: the one with the longest path it lies in.
    std::string driveOf(const std::string& folder) const;
    const std::vector<os::Drive>& drives() const;

    std::function<void()> onChange;

    bool takesFocus() const override { return true; }
    void peerSelected(int index) override;

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    void ensureListed() const;
    int indexOf(const std::string& drive) const;
    void showRows();

    mutable std::vector<os::Drive> drives_;
    mutable std::string drive_;
    mutable bool listed_ = false;
    std::unique_ptr<ListPeer> peer_;
};

} // namespace forms
