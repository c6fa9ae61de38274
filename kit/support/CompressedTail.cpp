#include "kit/support/CompressedTail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/support/Descriptor.hpp"
#include "kit/support/FileTail.hpp"

namespace tidemark::CompressedTail {

namespace {

// The last `limit` bytes of a stream, in a ring that never grows past `limit` bytes.
class LastBytes {
 public:
  explicit LastBytes(std::uint64_t limit) : limit_(limit) {}

  void add(std::string_view bytes) {
    seen_ += bytes.size();
    if (bytes.size() >= limit_) {
      ring_.assign(bytes.substr(bytes.size() - limit_));
      oldest_ = 0;
      return;
    }
    if (ring_.size() < limit_) {
      size_t room = std::min<std::uint64_t>(limit_ - ring_.size(), bytes.size());
      ring_.append(bytes.substr(0, room));
      bytes.remove_prefix(room);
    }
    // Full: the newest bytes overwrite the oldest.
    while (!bytes.empty()) {
      size_t take = std::min<std::uint64_t>(bytes.size(), limit_ - oldest_);
      std::memcpy(ring_.data() + oldest_, bytes.data(), take);
      oldest_ = (oldest_ + take) % limit_;
      bytes.remove_prefix(take);
    }
  }

  // Whether the stream was longer than the bytes kept.
  bool cut() const { return seen_ > limit_; }

  std::string text() && {
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_), ring_.end());
    return std::move(ring_);
  }

 private:
  std::uint64_t limit_;
  std::uint64_t seen_ = 0;
  std::string ring_;
  size_t oldest_ = 0;  // where the oldest byte is, once the ring is full
};

using Stream = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

// Decompresses what `input` holds into `kept`; false when the data is not zstd or is damaged.
// An empty `input` drains what the stream still holds.
bool decompress(ZSTD_DCtx* stream, ZSTD_inBuffer input, std::vector<char>& out, LastBytes& kept) {
  for (;;) {
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    size_t result = ZSTD_decompressStream(stream, &output, &input);
    if (ZSTD_isError(result)) return false;
    kept.add({out.data(), output.pos});
    // Done once the input is used up and the stream has nothing more to give.
    if (input.pos == input.size && output.pos < output.size) return true;
  }
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t bytes) {
  // Non-blocking and regular files only, as for a plain tail: a FIFO or a device must not hold
  // the reader.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  Stream stream(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!stream) return std::nullopt;
  LastBytes kept(bytes);
  std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
  for (;;) {
    ssize_t count = ::read(file.get(), in.data(), in.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    if (!decompress(stream.get(), {in.data(), static_cast<size_t>(count), 0}, out, kept))
      return std::nullopt;
  }
  if (!decompress(stream.get(), {nullptr, 0, 0}, out, kept)) return std::nullopt;
  bool cut = kept.cut();
  return FileTail::cutText(std::move(kept).text(), cut);
}

}  // namespace tidemark::CompressedTail
