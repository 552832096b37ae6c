// What the instrument publishes for the tabs: the latest display frame and the latest
// status, each with a sequence number. The instrument replaces them; every tab's sender
// waits for a newer one and sends only the latest, so a slow tab skips frames instead of
// holding up the instrument or the other tabs.
#ifndef CORVANE_WEB_PANEL_FEED_H
#define CORVANE_WEB_PANEL_FEED_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::web {

class PanelFeed {
 public:
  struct Item {
    std::uint64_t sequence = 0;  // 0: nothing yet
    std::shared_ptr<const std::string> bytes;
  };

  void PublishDisplay(std::string bytes) { Publish(display_, std::move(bytes)); }
  void PublishStatus(std::string text) { Publish(status_, std::move(text)); }

  Item display() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return display_;
  }
  Item status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }

  // Waits until either item is newer than the sequence numbers given, `cancel` is set (and
  // Nudge called), the feed closes, or `timeout` passes. False once the feed is closed.
  bool Wait(std::uint64_t display_seen, std::uint64_t status_seen,
            std::chrono::milliseconds timeout, const std::atomic<bool> &cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] {
      return closed_ || cancel.load() || display_.sequence > display_seen ||
             status_.sequence > status_seen;
    });
    return !closed_;
  }

  // Wakes every waiter to look at its `cancel` flag.
  void Nudge() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

  // Wakes every waiter for good: the server is stopping.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  void Publish(Item &item, std::string bytes) {
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      item.bytes = std::move(shared);
      ++item.sequence;
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Item display_;
  Item status_;
  bool closed_ = false;
};

}  // namespace corvane::web

#endif
