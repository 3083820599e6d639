#include "profiles/json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/folders.h"
#include "platform/trace.h"

namespace kalven {
namespace fs = std::filesystem;

std::string ReadFileText(const fs::path& path) {
  std::error_code ec;
  const bool regular = fs::is_regular_file(path, ec);
  TraceF("readjsonFile 错误吗：：%d\n", regular ? 0 : (ec ? ec.value() : ENOENT));
  if (!regular) return {};
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return {};
  if (size > kMaxJsonFileSize) {
    TraceF("readjsonFile: %s is %ju bytes, larger than allowed\n", path.c_str(), size);
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return {};
  return text;
}

Json::Value ParseJsonText(std::string_view text) {
  if (text.empty() || text.size() > kMaxJsonFileSize) return Json::Value();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  builder["stackLimit"] = kMaxJsonDepth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return Json::Value();
    }
  } catch (const std::exception&) {
    // jsoncpp reports an exceeded depth limit by throwing.
    return Json::Value();
  }
  return root;
}

Json::Value ReadJsonDocument(const fs::path& path) {
  const std::string text = ReadFileText(path);
  if (text.empty()) {
    Trace(path.string());
    return Json::Value();
  }
  return ParseJsonText(text);
}

namespace {

bool WriteAll(int fd, const char* data, size_t size);

// Copies a damaged document to "<file>.bad" without ever writing through a link: the copy is
// made in a new file of its own and renamed into place only over nothing or over a regular
// file of this user. Otherwise the copy stays under its unique name.
void KeepDamagedCopy(const fs::path& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return;
  struct stat source {};
  if (::fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    ::close(in);
    return;
  }
  fs::path keep = path;
  keep += ".bad";
  std::string tmpl = keep.string() + ".XXXXXX";
  const int out = ::mkstemp(tmpl.data());
  if (out < 0) {
    ::close(in);
    return;
  }
  bool ok = ::fchmod(out, 0600) == 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteAll(out, buffer, static_cast<size_t>(n));
  }
  ::close(in);
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return;
  }
  struct stat there {};
  const bool free = ::lstat(keep.c_str(), &there) != 0 && errno == ENOENT;
  const bool ours = !free && S_ISREG(there.st_mode) && there.st_uid == ::geteuid();
  if ((free || ours) && ::rename(tmpl.c_str(), keep.c_str()) == 0) {
    TraceF("%s could not be read; kept as %s before it is rewritten\n", path.c_str(), keep.c_str());
  } else {
    TraceF("%s could not be read; %s is not ours to replace, kept as %s\n", path.c_str(), keep.c_str(),
           tmpl.c_str());
  }
}

}  // namespace

Json::Value ReadJsonDocumentForUpdate(const fs::path& path) {
  Json::Value document = ReadJsonDocument(path);
  std::error_code ec;
  if (document.isNull() && fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec) KeepDamagedCopy(path);
  return document;
}

std::string StyledJsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  builder["commentStyle"] = "All";
  builder["emitUTF8"] = true;
  const std::string built = Json::writeString(builder, value);
  // The stream writer puts an object or array that is a member's value on a line of its
  // own; the classic styled layout keeps its bracket after the key.
  std::string text;
  text.reserve(built.size() + 1);
  for (size_t i = 0; i < built.size(); ++i) {
    if (built.compare(i, 4, " : \n") == 0) {
      size_t j = i + 4;
      while (j < built.size() && built[j] == ' ') ++j;
      if (j < built.size() && (built[j] == '[' || built[j] == '{')) {
        text += " : ";
        i = j - 1;
        continue;
      }
    }
    text += built[i];
  }
  text += '\n';
  return text;
}

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int WriteJsonDocument(const fs::path& path, const Json::Value& value) {
  const std::string text = StyledJsonText(value);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string tmpl = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    TraceF("WriteJsonDocument: cannot create a temporary file beside %s (%d)\n", path.c_str(),
           errno);
    return -1;
  }
  // Keep the mode of the file being replaced; a new document is readable by its owner's group
  // and others as ordinary files are.
  struct stat old {};
  const mode_t mode = (::stat(path.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    TraceF("WriteJsonDocument: writing %s failed (%d)\n", path.c_str(), errno);
    ::unlink(tmpl.c_str());
    return -1;
  }
  // Make the rename itself durable.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return 0;
}

std::string MakeTimestampId() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch()).count() % 1000;
  std::tm local {};
  localtime_r(&seconds, &local);
  char text[200];
  std::snprintf(text, sizeof text, "%d_%02d_%02d_%02d_%02d_%02d_%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string FileTitleOf(const fs::path& path) { return path.stem().string(); }

std::string ToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path FromUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

bool IsSafeFileBase(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

fs::path SafeFilePath(const fs::path& folder, std::string_view name, std::string_view extension) {
  if (!IsSafeFileBase(name)) {
    TraceF("refused stored name \"%.*s\": it would leave %s\n", static_cast<int>(name.size()),
           name.data(), folder.c_str());
    return {};
  }
  std::string file(name);
  file += extension;
  return folder / FromUtf8(file);
}

fs::path UserDataFolder(std::string_view pageName) {
  fs::path folder = UserDataRoot() / FromUtf8(pageName);
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

fs::path DefaultDataFolder() { return AppFolder() / "DefaultData"; }

fs::path DefaultDataPath(std::string_view pageName) {
  std::string file(pageName);
  file += ".Json";
  return DefaultDataFolder() / FromUtf8(file);
}

int64_t JsonInt(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return value.asInt64();
    case Json::uintValue:
      return static_cast<int64_t>(value.asUInt64());
    case Json::realValue: {
      const double d = value.asDouble();
      if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
      return static_cast<int64_t>(d);
    }
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    default:
      return 0;
  }
}

bool JsonFlag(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value.asBool();
    default:
      return false;
  }
}

std::string JsonText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value.asString();
    default:
      return {};
  }
}

namespace {
const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}
}  // namespace

const Json::Value& JsonMember(const Json::Value& value, const char* key) {
  if (!value.isObject()) return NullValue();
  const Json::Value* found = value.find(key, key + std::strlen(key));
  return found ? *found : NullValue();
}

const Json::Value& JsonElement(const Json::Value& value, int index) {
  if (!value.isArray() || index < 0 || static_cast<Json::ArrayIndex>(index) >= value.size()) {
    return NullValue();
  }
  return value[static_cast<Json::ArrayIndex>(index)];
}

Json::Value& JsonMemberRef(Json::Value& value, const char* key) {
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  return value[key];
}

Json::Value& JsonElementRef(Json::Value& value, int index) {
  if (!value.isArray()) value = Json::Value(Json::arrayValue);
  if (index < 0) index = 0;
  return value[static_cast<Json::ArrayIndex>(index)];
}

}  // namespace kalven
