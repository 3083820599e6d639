#pragma once
// The JSON file helper every stored document goes through, the time-stamp identifiers of
// profiles and macros, and the data folders of a device page.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <json/json.h>

#include "platform/safe_file.h"

namespace kalven {

// Larger files are not read: a stored document of this system is a few hundred kilobytes at
// most, and a cap keeps a hostile file from making the parser allocate without bound.
inline constexpr std::uintmax_t kMaxJsonFileSize = 1u << 20;
// Deepest nesting the parser accepts; real documents nest five levels.
inline constexpr int kMaxJsonDepth = 64;

// The whole file, or empty text when it cannot be read, is not a regular file, is larger
// than kMaxJsonFileSize or reads short (see ReadRegularFile). A link in the file's own name
// is followed only when links says so: for a path the user named, never for the program's
// own documents.
std::string ReadFileText(const std::filesystem::path& path, FileLinks links = FileLinks::kRefuse);

// The parsed document (comments kept), or null when the file is missing, unreadable or
// does not parse.
Json::Value ReadJsonDocument(const std::filesystem::path& path, FileLinks links = FileLinks::kRefuse);

// ReadJsonDocument for a document that is about to be rewritten from what it held: when the
// file exists but cannot be read as JSON, or reads as a document `usable` refuses (JSON of the
// wrong shape), it is first set aside under the same name with ".bad" appended (copied, or
// moved when the program may not read it), so that rewriting it loses nothing that could still
// be repaired by hand. Null then.
Json::Value ReadJsonDocumentForUpdate(const std::filesystem::path& path,
                                      const std::function<bool(const Json::Value&)>& usable = {});

// Parses text as ReadJsonDocument does (same limits); null when it does not parse.
Json::Value ParseJsonText(std::string_view text);

// The styled text of a document (three-space indentation, UTF-8) followed by a line end.
std::string StyledJsonText(const Json::Value& value);

// Writes the styled text through WriteFileAtomically: the file is replaced whole, only when
// it is missing or a regular file of this user. On failure the old file is left as it was and
// the result says why, for a caller that reports it.
FileWriteResult StoreJsonDocument(const std::filesystem::path& path, const Json::Value& value);
// StoreJsonDocument answered as 0 on success, -1 when the file could not be written.
int WriteJsonDocument(const std::filesystem::path& path, const Json::Value& value);

// Local time as "%d_%02d_%02d_%02d_%02d_%02d_%03d" (year, month, day, hour, minute,
// second, millisecond): the identifier and file base name of profiles and macros.
std::string MakeTimestampId();

// The file name without folder and extension.
std::string FileTitleOf(const std::filesystem::path& path);

// The core keeps text as UTF-8 std::string and paths as std::filesystem::path.
std::string ToUtf8(const std::filesystem::path& path);
std::filesystem::path FromUtf8(std::string_view text);

// A stored name (profile identifier, macro "Guid") may only name a file directly inside
// its folder: not empty, no folder separators, not "." or "..", no control character (C0, DEL,
// C1) and no format character (bidirectional overrides, zero-width characters and the like).
bool IsSafeFileBase(std::string_view name);

// folder / (name + extension) when the name is a safe file base; empty path otherwise.
std::filesystem::path SafeFilePath(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view extension);

// The device page's user data folder: UserDataRoot() / page name, created when missing.
std::filesystem::path UserDataFolder(std::string_view pageName);
// The factory data folder: AppFolder() / "DefaultData".
std::filesystem::path DefaultDataFolder();
// The page's factory profile: DefaultDataFolder() / (page name + ".Json").
std::filesystem::path DefaultDataPath(std::string_view pageName);

// Lenient readers of document values: a value of another type reads as the key's default
// (0, false, empty text) instead of failing, so that no stored file can break a getter.
int64_t JsonInt(const Json::Value& value);
bool JsonFlag(const Json::Value& value);
std::string JsonText(const Json::Value& value);

// Read-only navigation: null when the value is not an object or array, or lacks the member
// or element.
const Json::Value& JsonMember(const Json::Value& value, const char* key);
const Json::Value& JsonElement(const Json::Value& value, int index);

// Navigation for writing: the value becomes an object (or array) when it is not one, and
// the member (or element, growing the array) is created when missing.
Json::Value& JsonMemberRef(Json::Value& value, const char* key);
Json::Value& JsonElementRef(Json::Value& value, int index);

}  // namespace kalven
