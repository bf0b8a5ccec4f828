#pragma once
// EntryIndex: finds entries that live elsewhere (in a list whose nodes never move) by their text
// key. An open-addressing table of (hash, entry) pairs, probed linearly: a lookup that finds
// nothing reads one or two cache lines of the table and no entry at all, where a node-based hash
// map reads its bucket, its nodes and their keys. Erasing shifts the following slots back, so the
// table holds no tombstones and never needs cleaning.
//
// Threads: none of its own; the owner guards it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vantrel::apmfeed {

// `Entry` has `std::string_view keyText() const` and `std::uint64_t keyHash` (set by the owner to
// EntryIndex::hashOf of its key before insertion, and left alone while indexed).
template <typename Entry>
class EntryIndex {
 public:
  static std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  std::size_t size() const { return size_; }

  Entry* find(std::string_view key, std::uint64_t hash) const {
    if (size_ == 0) return nullptr;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->keyText() == key) return slot.entry;
    }
  }

  // `entry`, whose key is not indexed yet.
  void insert(Entry* entry) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    place(entry);
    ++size_;
  }

  // `entry`, which is indexed.
  void erase(const Entry* entry) {
    std::size_t hole = entry->keyHash & mask_;
    while (slots_[hole].entry != entry) hole = (hole + 1) & mask_;
    // Every slot after the hole up to the next empty one moves back into it unless it already lies
    // between its home slot and the hole.
    for (std::size_t next = (hole + 1) & mask_; slots_[next].entry != nullptr; next = (next + 1) & mask_) {
      const std::size_t home = slots_[next].hash & mask_;
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (stays) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = Slot{};
    --size_;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Entry* entry = nullptr;
  };

  void place(Entry* entry) {
    std::size_t i = entry->keyHash & mask_;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask_;
    slots_[i] = Slot{entry->keyHash, entry};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry != nullptr) place(slot.entry);
    }
  }

  std::vector<Slot> slots_; // a power of two of them, at most half in use
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

} // namespace vantrel::apmfeed
