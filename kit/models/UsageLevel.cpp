#include "kit/models/UsageLevel.hpp"

namespace tidemark {

UsageLevel usageLevel(double percentUsed) {
  if (percentUsed < 60) return UsageLevel::low;
  if (percentUsed < 85) return UsageLevel::elevated;
  return UsageLevel::high;
}

}  // namespace tidemark
