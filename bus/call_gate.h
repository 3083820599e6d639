#pragma once
// How many calls each caller on the bus may make: a bucket of `burst` calls per sender that
// refills at `perSecond`. A script that calls in a loop is refused at once beyond that rate, so
// its calls cost the program a refusal each instead of a device write each, and the window and
// every other caller stay served.
#include <QString>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace kalven {

class CCallGate {
 public:
  using Clock = std::chrono::steady_clock;

  CCallGate(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}

  // Whether `sender` may make one more call at `now`; an admitted call takes one from its bucket.
  bool Admit(const QString& sender, Clock::time_point now = Clock::now()) {
    if (buckets_.size() > kMaxSenders) Forget(now);
    auto [it, added] = buckets_.try_emplace(sender, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!added) {
      const double seconds = std::chrono::duration<double>(now - b.last).count();
      b.tokens = std::min(burst_, b.tokens + seconds * perSecond_);
      b.last = now;
    }
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
  }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  // Senders come and go (each client connection is a new name): buckets that refilled to the
  // full burst carry nothing worth keeping.
  static constexpr size_t kMaxSenders = 256;
  void Forget(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double seconds = std::chrono::duration<double>(now - it->second.last).count();
      if (it->second.tokens + seconds * perSecond_ >= burst_) it = buckets_.erase(it);
      else ++it;
    }
  }

  double burst_;
  double perSecond_;
  std::unordered_map<QString, Bucket> buckets_;
};

}  // namespace kalven
