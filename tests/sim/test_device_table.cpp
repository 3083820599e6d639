/*
 * Checks that the JSON device table loads into DeviceTableRow values. The shipped file is compared
 * row by row with fixed per-index expectations. Partner links must point both ways, and the two
 * rows of each product must share their vendor and product identifiers. Malformed texts must be
 * refused with an error naming the reason, and the output vector must be emptied even when it held
 * a row. An unreadable path must fail with a "cannot read" message.
 */
#include <gtest/gtest.h>

#include <set>

#include "sim/device_table.h"

using namespace kalven::sim;

namespace {

// KALVEN_TEST_SOURCE_DIR points at the source tree, so the test reads the table kept under
// DefaultData there.
std::filesystem::path ShippedTable() {
  return std::filesystem::path(KALVEN_TEST_SOURCE_DIR) / "DefaultData" / "DeviceTable.json";
}

}  // namespace

TEST(DeviceTable, ShippedTableHasElevenRowsInTableOrder) {
  std::vector<DeviceTableRow> rows;
  std::string error;
  ASSERT_TRUE(LoadDeviceTable(ShippedTable(), rows, &error)) << error;
  ASSERT_EQ(rows.size(), 11u);
  // Rows come in pairs, collection 4 then 3, for five products, followed by row 10 alone with
  // collection 0. Role is 255 exactly on collection 3 rows, and the interface number is 1 except
  // on row 10, which has 3.
  const uint16_t kinds[] = {1, 1, 9, 9, 2, 2, 6, 6, 3, 3, 7};
  const uint16_t collections[] = {4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 0};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, kinds[i]);
    EXPECT_EQ(rows[i].collection, collections[i]);
    EXPECT_EQ(rows[i].role, collections[i] == 3 ? 255 : 0);
    EXPECT_EQ(rows[i].interfaceNumber, i == 10 ? 3 : 1);
    // Collection 3 rows and row 10 share one usage page and usage, and every other row has the
    // other pair.
    if (collections[i] == 3 || i == 10) {
      EXPECT_EQ(rows[i].usagePage, 0x000C);
      EXPECT_EQ(rows[i].usage, 0x01);
    } else {
      EXPECT_EQ(rows[i].usagePage, 0xFF1C);
      EXPECT_EQ(rows[i].usage, 0x92);
    }
    // Partners point back at each other, and a cable product and its receiver differ.
    if (rows[i].hasPartner) {
      // partner is an index into rows. Following it must lead to a row whose partner is i, with a
      // different product id and the same collection.
      const DeviceTableRow& p = rows[rows[i].partner];
      EXPECT_TRUE(p.hasPartner);
      EXPECT_EQ(p.partner, i);
      EXPECT_NE(p.productId, rows[i].productId);
      EXPECT_EQ(p.collection, rows[i].collection);
    }
  }
  EXPECT_FALSE(rows[8].hasPartner || rows[9].hasPartner || rows[10].hasPartner);
  // The rows of one product share identifiers; the six products all differ.
  std::set<std::pair<uint16_t, uint16_t>> products;
  // Steps over the pairs 0-1, 2-3, 4-5, 6-7 and 8-9. With row 10 that gives six identifier pairs,
  // and all of them must differ.
  for (size_t i = 0; i < 10; i += 2) {
    EXPECT_EQ(rows[i].vendorId, rows[i + 1].vendorId);
    EXPECT_EQ(rows[i].productId, rows[i + 1].productId);
    products.insert({rows[i].vendorId, rows[i].productId});
  }
  products.insert({rows[10].vendorId, rows[10].productId});
  EXPECT_EQ(products.size(), 6u);
}

TEST(DeviceTable, BadTablesAreRefusedWithAReason) {
  // One valid row. Each failing case edits a copy of it, so only the edited field is wrong.
  const std::string good =
      R"({"VendorId": 1, "ProductId": 2, "Interface": 1, "Collection": 4, "Kind": 1, "Role": 0, )"
      R"("UsagePage": 65308, "Usage": 146, "HasPartner": 0, "Partner": 0})";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // find("1,") first hits the VendorId value and makes it -1, and 65536 is one past the 16-bit
  // maximum. The 29 characters from "HasPartner" run to the end of the Partner value, which is
  // replaced by partner index 5 that no row has.
  const Case cases[] = {
      {"not json", "{\"DeviceTable\": [", "not valid JSON"},
      {"no array", R"({"Devices": []})", "no \"DeviceTable\""},
      {"row not an object", R"({"DeviceTable": [3]})", "not an object"},
      {"missing field", R"({"DeviceTable": [{"VendorId": 1}]})", "\"ProductId\""},
      {"negative", R"({"DeviceTable": [)" + std::string(good).replace(good.find("1,"), 2, "-1,") + "]}", "\"VendorId\""},
      {"above 16 bits", R"({"DeviceTable": [)" + std::string(good).replace(good.find("65308"), 5, "65536") + "]}", "\"UsagePage\""},
      {"text in place of a number", R"({"DeviceTable": [)" + std::string(good).replace(good.find("146"), 3, "\"x\"") + "]}", "\"Usage\""},
      {"partner row missing", R"({"DeviceTable": [)" +
                                  std::string(good).replace(good.find("\"HasPartner\""), 29, "\"HasPartner\": 1, \"Partner\": 5") +
                                  "]}",
       "partner row"},
  };
  for (const Case& c : cases) {
    // Starts with one default row to show that a failed parse leaves the vector empty, not holding
    // an old or partial row.
    std::vector<DeviceTableRow> rows{DeviceTableRow{}};
    std::string error;
    EXPECT_FALSE(ParseDeviceTable(c.text, rows, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(rows.empty()) << c.name;
  }
  std::vector<DeviceTableRow> rows;
  // The unedited row parses with 65308 kept whole; the error argument is omitted here.
  ASSERT_TRUE(ParseDeviceTable(R"({"DeviceTable": [)" + good + "]}", rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].usagePage, 65308);
}

TEST(DeviceTable, MissingFileIsAnError) {
  std::vector<DeviceTableRow> rows;
  std::string error;
  // A path that cannot exist, whose error message must contain "cannot read".
  EXPECT_FALSE(LoadDeviceTable("/nonexistent/DeviceTable.json", rows, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}
