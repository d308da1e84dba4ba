#include "forms/ListBox.h"

#include "forms/RuntimeError.h"

namespace forms {

ListBox::ListBox(Form& form, std::string name, Control* container) : Control(form, std::move(name), container) {}

std::string ListBox::List(int32_t index) const {
    if (index < 0) throw RuntimeError(381, "Invalid property array index");
    return size_t(index) < items_.size() ? items_[size_t(index)].str() : std::string();
}

void ListBox::AddItem(const std::string& item) { AddItem(SharedText(item)); }

void ListBox::AddItem(const SharedText& item) {
    if (items_.size() >= size_t(MaxItems))
        throw RuntimeError(7, "Out of memory: the list holds 32767 entries, the most it can hold");
    items_.push_back(item);
    showRows();
}

void ListBox::RemoveItem(int32_t index) {
    if (index < 0 || size_t(index) >= items_.size()) throw RuntimeError::invalidCall();
    items_.erase(items_.begin() + index);
    // The selection goes with the removed entry.
    listIndex_ = -1;
    showRows();
}

void ListBox::Clear() {
    items_.clear();
    listIndex_ = -1;
    showRows();
}

void ListBox::setListIndex(int16_t index) {
    // -1 is accepted and means no selection.
    if (index < -1 || index >= ListCount()) throw RuntimeError(380, "Invalid property value");
    listIndex_ = index;
    if (peer_) peer_->setSelected(listIndex_);
}

void ListBox::peerSelected(int index) {
    // An index outside the entries is stored as -1. Nothing is sent back to the peer, which
    // reported the change.
    listIndex_ = index >= 0 && index < ListCount() ? static_cast<int16_t>(index) : int16_t(-1);
}

void ListBox::peerActivated(int index) {
    // The selection is stored first so that onDblClick reads the activated row from ListIndex.
    peerSelected(index);
    raise([this] {
        if (onDblClick) onDblClick();
    });
}

void ListBox::showRows() {
    if (!peer_) return;
    std::vector<ListRow> rows;
    rows.reserve(items_.size());
    for (const auto& item : items_) rows.push_back({item, 0, RowIcon::None});
    peer_->setRows(rows);
    // Sent after the rows, because the index refers to the new ones.
    peer_->setSelected(listIndex_);
}

void ListBox::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createList(container, ListStyle::Plain, *this);
    showRows();
    replayCommon();
}

} // namespace forms
