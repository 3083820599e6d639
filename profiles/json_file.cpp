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
#include <utility>

#include "platform/folders.h"
#include "platform/safe_file.h"
#include "platform/trace.h"

namespace kalven {
namespace fs = std::filesystem;

std::string ReadFileText(const fs::path& path, FileLinks links) {
  FileReadResult read = ReadRegularFile(path, kMaxJsonFileSize, links);
  TraceF("readjsonFile 错误吗：：%d\n", read.error);
  if (!read.Ok()) {
    if (read.error != ENOENT) TraceF("readjsonFile: %s %s\n", path.c_str(), read.reason.c_str());
    return {};
  }
  return std::move(read.bytes);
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

Json::Value ReadJsonDocument(const fs::path& path, FileLinks links) {
  const std::string text = ReadFileText(path, links);
  if (text.empty()) {
    Trace(path.string());
    return Json::Value();
  }
  return ParseJsonText(text);
}

namespace {

// A damaged document may be one refused for its size, so its copy may be larger than a
// document is read; beyond this it is not kept.
constexpr std::uintmax_t kMaxDamagedCopySize = 64u << 20;

// Copies a damaged document to "<file>.bad" without ever writing through a link: the copy
// replaces only nothing or an earlier copy of this user's. When something else sits there,
// the copy goes to a name of its own beside it.
void KeepDamagedCopy(const fs::path& path) {
  const FileReadResult damaged = ReadRegularFile(path, kMaxDamagedCopySize);
  fs::path keep = path;
  keep += ".bad";
  if (damaged.error == EACCES) {
    // A file the program may not read cannot be copied; it is moved aside whole instead, so
    // that the new document takes its place without inheriting its mode. A rename replaces
    // only the name ".bad" itself, never what a link of that name points to.
    struct stat there {};
    const bool free = ::lstat(keep.c_str(), &there) != 0 && errno == ENOENT;
    const bool ours = !free && S_ISREG(there.st_mode) && there.st_uid == ::geteuid();
    if ((free || ours) && ::rename(path.c_str(), keep.c_str()) == 0)
      TraceF("%s cannot be read (%s); set aside as %s before it is rewritten\n", path.c_str(), damaged.reason.c_str(),
             keep.c_str());
    else
      TraceF("%s cannot be read (%s) and cannot be set aside\n", path.c_str(), damaged.reason.c_str());
    return;
  }
  if (!damaged.Ok()) {
    TraceF("%s could not be read (%s); no copy kept before it is rewritten\n", path.c_str(), damaged.reason.c_str());
    return;
  }
  FileWriteResult written = WriteFileAtomically(keep, damaged.bytes);
  if (written.Ok()) {
    TraceF("%s could not be read; kept as %s before it is rewritten\n", path.c_str(), keep.c_str());
    return;
  }
  if (written.error != EEXIST) {
    TraceF("%s could not be read, and no copy could be kept: %s\n", path.c_str(), written.reason.c_str());
    return;
  }
  // Another name of the same kind; O_EXCL in the writer's own temporary file and the check
  // before its rename keep this from writing through anything planted meanwhile.
  for (int attempt = 0; attempt < 10; ++attempt) {
    fs::path other = keep;
    other += "." + std::to_string(::getpid()) + "-" + MakeTimestampId() + "-" + std::to_string(attempt);
    struct stat st {};
    if (::lstat(other.c_str(), &st) == 0) continue;
    written = WriteFileAtomically(other, damaged.bytes);
    if (written.Ok()) {
      TraceF("%s could not be read; %s is not ours to replace, kept as %s\n", path.c_str(), keep.c_str(), other.c_str());
      return;
    }
  }
  TraceF("%s could not be read, and no copy could be kept: %s\n", path.c_str(), written.reason.c_str());
}

}  // namespace

Json::Value ReadJsonDocumentForUpdate(const fs::path& path, const std::function<bool(const Json::Value&)>& usable) {
  Json::Value document = ReadJsonDocument(path);
  if (!document.isNull() && usable && !usable(document)) {
    TraceF("%s holds JSON of another shape than expected\n", path.c_str());
    KeepDamagedCopy(path);
    return Json::Value();
  }
  std::error_code ec;
  if (document.isNull() && fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) > 0 && !ec)
    KeepDamagedCopy(path);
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

FileWriteResult StoreJsonDocument(const fs::path& path, const Json::Value& value) {
  FileWriteResult written = WriteFileAtomically(path, StyledJsonText(value));
  if (!written.Ok()) TraceF("WriteJsonDocument: %s\n", written.reason.c_str());
  return written;
}

int WriteJsonDocument(const fs::path& path, const Json::Value& value) {
  return StoreJsonDocument(path, value).Ok() ? 0 : -1;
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

namespace {

// The format characters of Unicode (general category Cf): invisible, they make a name look
// like another (bidirectional overrides, zero-width characters, tags).
constexpr std::pair<char32_t, char32_t> kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsControlOrFormat(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  for (const auto& [first, last] : kFormatCharacters)
    if (c >= first && c <= last) return true;
  return false;
}

// The code point of the UTF-8 sequence at text[*i] (advancing *i past it); a byte that starts
// no valid sequence counts as U+FFFD, as a decoder shows it.
char32_t NextCodePoint(std::string_view text, size_t* i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*i);
  const int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
  if (lead < 0x80) {
    ++*i;
    return lead;
  }
  if (extra == 0 || *i + static_cast<size_t>(extra) >= text.size()) {
    ++*i;
    return 0xFFFD;
  }
  char32_t c = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(*i + static_cast<size_t>(k)) & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(*i + static_cast<size_t>(k)) & 0x3F);
  }
  *i += static_cast<size_t>(extra) + 1;
  return c;
}

}  // namespace

bool IsSafeFileBase(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size();) {
    const char32_t c = NextCodePoint(name, &i);
    if (c == '/' || c == '\\' || IsControlOrFormat(c)) return false;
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
