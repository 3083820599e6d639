/*
 * Reads the device table from JSON into rows of ten 16-bit fields, checking every field's type and
 * range and every partner reference. A failure returns false, leaves the output rows empty and,
 * when an error string is given, describes the first problem found. LoadDeviceTable reads a file
 * and hands its text to the parser, and FindRow picks the first row matching a kind and role.
 */
#include "sim/device_table.h"

#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/folders.h"

namespace kalven::sim {

namespace {

// Pairs a JSON key with the row member it fills, so one loop can read and check every field the
// same way.
struct Field {
  const char* name;
  uint16_t DeviceTableRow::*member;
};

constexpr Field kFields[] = {
    {"VendorId", &DeviceTableRow::vendorId},   {"ProductId", &DeviceTableRow::productId},
    {"Interface", &DeviceTableRow::interfaceNumber}, {"Collection", &DeviceTableRow::collection},
    {"Kind", &DeviceTableRow::kind},           {"Role", &DeviceTableRow::role},
    {"UsagePage", &DeviceTableRow::usagePage}, {"Usage", &DeviceTableRow::usage},
    {"HasPartner", &DeviceTableRow::hasPartner}, {"Partner", &DeviceTableRow::partner},
};

// Lets each check report its reason and return false in one statement; a null error pointer just
// drops the reason.
bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool ParseDeviceTable(const std::string& text, std::vector<DeviceTableRow>& rows, std::string* error) {
  // Cleared first so that every failure below leaves the caller with no rows. Rows are built in a
  // separate vector and moved in only when the whole table is valid.
  rows.clear();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parseErrors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseErrors))
    return Fail(error, "the device table is not valid JSON: " + parseErrors);
  if (!root.isObject() || !root["DeviceTable"].isArray())
    return Fail(error, "the device table has no \"DeviceTable\" array");
  const Json::Value& table = root["DeviceTable"];
  std::vector<DeviceTableRow> parsed;
  for (Json::ArrayIndex i = 0; i < table.size(); ++i) {
    const Json::Value& entry = table[i];
    if (!entry.isObject()) return Fail(error, "row " + std::to_string(i) + " of the device table is not an object");
    DeviceTableRow row;
    for (const Field& f : kFields) {
      const Json::Value& v = entry[f.name];
      // Every field is required and must be a whole number from 0 to 65535. A missing key, a
      // string, a fraction or -1 all fail the whole table.
      if (!v.isIntegral() || v.asInt64() < 0 || v.asInt64() > 0xFFFF)
        return Fail(error, "row " + std::to_string(i) + " of the device table has no valid \"" + f.name + "\"");
      row.*(f.member) = static_cast<uint16_t>(v.asInt64());
    }
    parsed.push_back(row);
  }
  // Partner references are checked after all rows are parsed, because a row may name a partner
  // that comes later. For example, with 4 rows, partner 4 fails while partner 3 is accepted.
  for (size_t i = 0; i < parsed.size(); ++i)
    if (parsed[i].hasPartner && parsed[i].partner >= parsed.size())
      return Fail(error, "row " + std::to_string(i) + " of the device table names a partner row that does not exist");
  rows = std::move(parsed);
  return true;
}

bool LoadDeviceTable(const std::filesystem::path& file, std::vector<DeviceTableRow>& rows, std::string* error) {
  rows.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(error, "cannot read the device table " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDeviceTable(text.str(), rows, error);
}

std::filesystem::path DefaultDeviceTablePath() { return AppFolder() / "DefaultData" / "DeviceTable.json"; }

// Returns a copy of the first row whose kind and role both match; later duplicates are never
// returned.
std::optional<DeviceTableRow> FindRow(const std::vector<DeviceTableRow>& rows, uint16_t kind, uint16_t role) {
  for (const DeviceTableRow& row : rows)
    if (row.kind == kind && row.role == role) return row;
  return std::nullopt;
}

}  // namespace kalven::sim
