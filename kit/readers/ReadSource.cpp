#include "kit/readers/ReadSource.hpp"

namespace tidemark {

bool ReadSource::holds(const std::filesystem::path& file) const {
  const std::filesystem::path normal = file.lexically_normal();
  const std::filesystem::path own = path.lexically_normal();
  switch (reach) {
    case Reach::file:
      return normal == own;
    case Reach::entries:
      return normal.parent_path() == own;
    case Reach::subfolders:
      return normal.parent_path() == own || normal.parent_path().parent_path() == own;
  }
  return false;
}

}  // namespace tidemark
