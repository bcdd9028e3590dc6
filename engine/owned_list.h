#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The child list of a working test object: owns its items, keeps each item's
// Index equal to its position, and frees items last first.
template <typename T>
class TOwnedList {
public:
    TOwnedList() = default;
    ~TOwnedList() { Clear(); }
    TOwnedList(const TOwnedList&) = delete;
    TOwnedList& operator=(const TOwnedList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool InRange(int32_t i) const { return i >= 0 && i < Count(); }
    // The item, or nullptr outside the list.
    T* At(int32_t i) const { return InRange(i) ? items_[static_cast<std::size_t>(i)].get() : nullptr; }

    T& Append(std::unique_ptr<T> item) {
        item->Index = Count();
        items_.push_back(std::move(item));
        return *items_.back();
    }
    // Frees and removes item i and renumbers the rest; nothing outside the list.
    void Delete(int32_t i) {
        if (!InRange(i)) return;
        std::unique_ptr<T> gone = std::move(items_[static_cast<std::size_t>(i)]);
        items_.erase(items_.begin() + i);
        Renumber();
    }
    // Removes item i without freeing it.
    std::unique_ptr<T> Take(int32_t i) {
        if (!InRange(i)) return nullptr;
        std::unique_ptr<T> item = std::move(items_[static_cast<std::size_t>(i)]);
        items_.erase(items_.begin() + i);
        Renumber();
        return item;
    }
    // Moves item from to position to and renumbers; nothing when either is
    // outside the list.
    void Move(int32_t from, int32_t to) {
        if (!InRange(from) || !InRange(to) || from == to) return;
        std::unique_ptr<T> item = std::move(items_[static_cast<std::size_t>(from)]);
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + to, std::move(item));
        Renumber();
    }
    void Clear() {
        while (!items_.empty()) items_.pop_back();
    }
    // Exchanges the items of two lists (a list read in full replaces the
    // one in use).
    void Swap(TOwnedList& other) { items_.swap(other.items_); }

    // Whether any item, and how many items, answer true.
    template <typename Pred>
    bool Any(Pred pred) const {
        for (const auto& item : items_)
            if (pred(*item)) return true;
        return false;
    }
    template <typename Pred>
    int32_t CountIf(Pred pred) const {
        int32_t n = 0;
        for (const auto& item : items_)
            if (pred(*item)) ++n;
        return n;
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    void Renumber() {
        for (std::size_t k = 0; k < items_.size(); ++k) items_[k]->Index = static_cast<int32_t>(k);
    }

    std::vector<std::unique_ptr<T>> items_;
};
