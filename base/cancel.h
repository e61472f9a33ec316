#pragma once
// A shared flag that long work polls between steps. Once set it stays set.
#include <atomic>
#include <memory>

namespace quibra::base {

class CancellationToken {
 public:
  CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { flag_->store(true, std::memory_order_release); }
  bool is_cancelled() const { return flag_->load(std::memory_order_acquire); }

  // Copies share one flag.
  bool same_as(const CancellationToken& other) const { return flag_ == other.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quibra::base
