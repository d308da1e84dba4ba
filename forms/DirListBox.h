// The directory list box: the open folder's chain of parent folders, then
// its subfolders. Opening a folder, by the user or by setting Path from
// code, raises Change.
#pragma once

#include "forms/Control.h"

#include <functional>
#include <memory>
#include <vector>

namespace forms {

class DirListBox : public Control {
public:
    DirListBox(Form& form, std::string name, Control* container = nullptr);

    const std::string& Path() const { return path_; }
    // Opens the folder; RuntimeError when it cannot be read (nothing changes).
    void setPath(const std::string& path);
    // The rows as shown: the chain from the root, then the subfolders.
    const std::vector<std::string>& rowPaths() const;

    std::function<void()> onChange;

    bool takesFocus() const override { return true; }
    void peerSelected(int) override {}
    void peerActivated(int index) override;

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    void ensureListed() const;
    void list(const std::string& path, std::vector<std::string>& rows, size_t& chainLength) const;
    void showRows();

    std::string path_;
    mutable std::vector<std::string> rows_;
    mutable size_t chainLength_ = 0;
    mutable bool listed_ = false;
    std::unique_ptr<ListPeer> peer_;
};

} // namespace forms
