#include "kit/companion/SyncedFolder.hpp"

#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "kit/companion/RemoteStream.hpp"
#include "kit/store/AtomicFile.hpp"
#include "kit/store/SnapshotJson.hpp"
#include "kit/support/FileTail.hpp"
#include "kit/support/JsonWriter.hpp"

namespace tidemark::SyncedFolder {

namespace fs = std::filesystem;

namespace {

// An id or a name that can be a file's name: letters, digits, ".", "-" and "_".
bool fitsAFileName(const std::string& text) {
  if (text.empty() || text.front() == '.') return false;
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "unknown";
  return name;
}

std::string machineId() {
  auto id = FileTail::readWhole("/etc/machine-id", 256);
  std::string text = id ? *id : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return fitsAFileName(text) ? text : machineName();
}

std::error_code publish(const fs::path& folder, const Snapshot& reading, const std::string& id,
                        const std::string& name) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec;
  auto document = SnapshotJson::encode(RemoteStream::shared(reading, false));
  if (document.error) return document.error;
  JsonWriter machine;
  machine.string(name);
  return AtomicFile::replace(
      folder / (id + ".json"),
      "{\"machine\":" + machine.take() + ",\"reading\":" + document.text + "}", 0644);
}

std::vector<RemoteMerge::Remote> gather(const fs::path& folder, const std::string& ownId,
                                        Date now) {
  std::vector<RemoteMerge::Remote> out;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".json" && entry.path().stem() != ownId &&
        !entry.path().filename().string().starts_with("."))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  simdjson::dom::parser parser;
  for (const auto& file : files) {
    RemoteMerge::Remote remote{.host = file.stem().string()};
    Date written = FileTail::modificationDate(file).value_or(Date{});
    remote.state.answeredAt = written;
    auto text = FileTail::readWhole(file, RemoteStream::longestLine, FileTail::Links::refuse);
    simdjson::dom::object o;
    simdjson::dom::element reading;
    std::string_view machine;
    std::optional<Snapshot> snapshot;
    if (text && !parser.parse(*text).get_object().get(o) &&
        !o["machine"].get_string().get(machine) && !o["reading"].get(reading))
      snapshot = SnapshotJson::decode(simdjson::minify(reading));
    if (!snapshot) {
      remote.state.problem = "its published reading cannot be read";
    } else {
      if (fitsAFileName(std::string(machine))) remote.host = machine;
      remote.reading = std::move(snapshot);
      if (now - written > staleAfter) remote.state.problem = "not published lately";
    }
    out.push_back(std::move(remote));
  }
  return out;
}

}  // namespace tidemark::SyncedFolder
