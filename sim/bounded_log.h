// A log of a model's events with a fixed upper bound on what it holds, so that a run of any
// length keeps the same memory: the LCD frames, the SPI bytes, the AD9833 words, the Flash/EE
// commands, the board's bus faults.
//
// Each log keeps at most `capacity()` entries and counts every entry it was given:
//
// - kKeepNewest (a ring): the latest `capacity()` entries. What tests and reports read is
//   the recent window (a burst of frames, the words of the last sweep steps); older entries
//   are dropped one by one as new ones arrive.
// - kKeepFirst: the first `capacity()` entries; later ones are only counted. For faults and
//   refusals, where the first is the cause and the rest are its echo.
//
// Entries are numbered from 0 in the order they arrived (`total()` is the next number), so
// that a reader can mark a point and find what came after it even when the ring has moved
// on: `first_index()` is the number of entry [0]. clear() starts the numbering again.
//
// Memory grows with use up to the capacity and no further; a log that stays small costs
// little. Entries are read oldest first, by index or by iterator.
#ifndef CORVANE_SIM_BOUNDED_LOG_H
#define CORVANE_SIM_BOUNDED_LOG_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace corvane::sim {

enum class LogPolicy { kKeepNewest, kKeepFirst };

template <typename T>
class BoundedLog {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T *;
    using reference = const T &;

    const_iterator() = default;
    const_iterator(const BoundedLog *log, std::size_t i) : log_(log), i_(i) {}

    reference operator*() const { return (*log_)[i_]; }
    pointer operator->() const { return &(*log_)[i_]; }
    reference operator[](difference_type n) const { return (*log_)[Offset(n)]; }
    const_iterator &operator++() { return *this += 1; }
    const_iterator operator++(int) {
      const_iterator old = *this;
      *this += 1;
      return old;
    }
    const_iterator &operator--() { return *this -= 1; }
    const_iterator operator--(int) {
      const_iterator old = *this;
      *this -= 1;
      return old;
    }
    const_iterator &operator+=(difference_type n) {
      i_ = Offset(n);
      return *this;
    }
    const_iterator &operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator &a, const const_iterator &b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator &a, const const_iterator &b) {
      return a.i_ == b.i_;
    }
    friend bool operator!=(const const_iterator &a, const const_iterator &b) { return !(a == b); }
    friend bool operator<(const const_iterator &a, const const_iterator &b) { return a.i_ < b.i_; }
    friend bool operator>(const const_iterator &a, const const_iterator &b) { return b < a; }
    friend bool operator<=(const const_iterator &a, const const_iterator &b) { return !(b < a); }
    friend bool operator>=(const const_iterator &a, const const_iterator &b) { return !(a < b); }

   private:
    std::size_t Offset(difference_type n) const {
      return static_cast<std::size_t>(static_cast<difference_type>(i_) + n);
    }

    const BoundedLog *log_ = nullptr;
    std::size_t i_ = 0;
  };
  using value_type = T;
  using size_type = std::size_t;
  using iterator = const_iterator;

  explicit BoundedLog(std::size_t capacity, LogPolicy policy = LogPolicy::kKeepNewest)
      : capacity_(capacity > 0 ? capacity : 1), policy_(policy) {}

  void push_back(const T &entry) {
    ++total_;
    if (entries_.size() < capacity_) {
      // Grown by doubling as a vector would, but never past the capacity.
      if (entries_.size() == entries_.capacity()) {
        entries_.reserve(std::min(capacity_, std::max<std::size_t>(16, 2 * entries_.size())));
      }
      entries_.push_back(entry);
    } else if (policy_ == LogPolicy::kKeepNewest) {
      entries_[head_] = entry;
      head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    }
  }

  // Forgets the entries and the count; the memory already taken is kept for reuse.
  void clear() {
    entries_.clear();
    head_ = 0;
    total_ = 0;
  }
  // Forgets the entries and goes on numbering from `total`, as a log restored from a
  // snapshot does (sim/part_state.h).
  void RestartAt(std::uint64_t total) {
    clear();
    total_ = total;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::size_t capacity() const { return capacity_; }
  LogPolicy policy() const { return policy_; }
  // Entries given since the start or the last clear(), held or not.
  std::uint64_t total() const { return total_; }
  std::uint64_t dropped() const { return total_ - entries_.size(); }
  // The number of the entry at [0].
  std::uint64_t first_index() const {
    return policy_ == LogPolicy::kKeepNewest ? total_ - entries_.size() : 0;
  }

  // Oldest held entry first.
  const T &operator[](std::size_t i) const {
    assert(i < entries_.size());
    std::size_t at = head_ + i;
    if (at >= entries_.size()) at -= entries_.size();
    return entries_[at];
  }
  const T &front() const { return (*this)[0]; }
  const T &back() const { return (*this)[entries_.size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries_.size()}; }

  // The held entries numbered `index` and later, oldest first (empty when `index` is at or
  // past total()).
  const_iterator Since(std::uint64_t index) const {
    const std::uint64_t first = first_index();
    if (index <= first) return begin();
    const std::uint64_t skip = index - first;
    return skip >= entries_.size() ? end() : begin() + static_cast<std::ptrdiff_t>(skip);
  }

  // Bytes of heap the log holds now, for memory figures.
  std::size_t heap_bytes() const { return entries_.capacity() * sizeof(T); }

 private:
  std::vector<T> entries_;
  std::size_t capacity_;
  LogPolicy policy_;
  std::size_t head_ = 0;  // where the oldest entry sits once the ring is full
  std::uint64_t total_ = 0;
};

}  // namespace corvane::sim

#endif
