// The file list box: the files of its Path whose names match one of the
// patterns of Pattern (separated by semicolons, matched without regard to
// case), sorted by name.
#pragma once

#include "forms/Control.h"

#include <functional>
#include <memory>
#include <vector>

namespace forms {

class FileListBox : public Control {
public:
    FileListBox(Form& form, std::string name, Control* container = nullptr);

    // The folder listed. Setting it lists that folder; RuntimeError when the
    // folder cannot be read (the list stays as it was).
    const std::string& Path() const { return path_; }
    void setPath(const std::string& path);
    const std::string& Pattern() const { return pattern_; }
    void setPattern(const std::string& pattern);
    // The selected file's name without its folder; empty when none is selected.
    std::string FileName() const;
    int16_t ListCount() const;
    std::string List(int32_t index) const;
    int16_t ListIndex() const { return listIndex_; }
    void setListIndex(int16_t index);

    // Raised when the user selects a file, and on a double-click; never
    // while no file is selected.
    std::function<void()> onClick;
    std::function<void()> onDblClick;

    static bool matchesPattern(const std::string& fileName, const std::string& pattern);

    bool takesFocus() const override { return true; }
    void peerSelected(int index) override;
    void peerActivated(int index) override;

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    void ensureListed() const;
    std::vector<std::string> read(const std::string& path) const;
    void showRows();

    std::string path_;
    std::string pattern_ = "*.*";
    mutable std::vector<std::string> files_;
    mutable bool listed_ = false;
    int16_t listIndex_ = -1;
    std::unique_ptr<ListPeer> peer_;
};

} // namespace forms
