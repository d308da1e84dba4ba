// A list box of texts, indexed from 0, kept in the order they were added.
#pragma once

#include "forms/Control.h"

#include <functional>
#include <memory>
#include <vector>

namespace forms {

class ListBox : public Control {
public:
    // The most entries a list holds: its count is a 16-bit number.
    static constexpr int32_t MaxItems = 32767;

    ListBox(Form& form, std::string name, Control* container = nullptr);

    int16_t ListCount() const { return static_cast<int16_t>(items_.size()); }
    // The item at `index`; empty text from ListCount on. RuntimeError 381
    // for a negative index.
    std::string List(int32_t index) const;
    // Appends an item; a full list refuses it with RuntimeError 7.
    void AddItem(const std::string& item);
    void AddItem(const char* item) { AddItem(std::string(item)); }
    // The same, sharing the text with whoever else holds it.
    void AddItem(const SharedText& item);
    // Removes item `index`; RuntimeError 5 outside the items.
    void RemoveItem(int32_t index);
    void Clear();
    int16_t ListIndex() const { return listIndex_; }
    void setListIndex(int16_t index);

    std::function<void()> onDblClick;

    bool takesFocus() const override { return true; }
    void peerSelected(int index) override;
    void peerActivated(int index) override;

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    void showRows();

    std::vector<SharedText> items_;
    int16_t listIndex_ = -1;
    std::unique_ptr<ListPeer> peer_;
};

} // namespace forms
