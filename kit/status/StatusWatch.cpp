#include "kit/status/StatusWatch.hpp"

namespace tidemark {

std::optional<StatusWatch::Transition> StatusWatch::record(std::optional<StatusLevel> level) {
  auto startAgain = [this] {
    pending_.reset();
    agreed_ = 0;
  };
  if (!level || *level == StatusLevel::maintenance || *level == StatusLevel::unknown) {
    startAgain();
    return std::nullopt;
  }
  bool down = isIssue(*level);
  if (!isDown_ || *isDown_ == down) {
    isDown_ = down;
    startAgain();
    return std::nullopt;
  }
  if (pending_ != down) {
    pending_ = down;
    agreed_ = 1;
    return std::nullopt;
  }
  if (++agreed_ <= 1) return std::nullopt;
  isDown_ = down;
  startAgain();
  if (down) return WentDown{*level};
  return CameBack{};
}

}  // namespace tidemark
