/*
 * Checks the device table loaded from DefaultData/DeviceTable.json in the source tree, and the
 * refusals of ParseDeviceTable. The shipped table must hold kDeviceTableRows rows: five products
 * with a command row (collection 4, vendor usage page) and a notification row (collection 3,
 * consumer page, role 255) each, then row 10 alone on interface 3. Rows with partners must point
 * at each other, with the same collection and a different product. The lookups FindSlotRow and
 * FindPageRow are checked against fixed results. Malformed text must be refused with an error
 * message and no rows.
 */
#include <gtest/gtest.h>

#include <set>

#include "devices/device_table.h"
#include "platform/folders.h"

namespace kalven {
namespace {

TEST(DeviceTable, ShippedTableIsCompleteAndConsistent) {
  std::vector<DeviceSlot> rows;
  std::string error;
  ASSERT_TRUE(LoadDeviceTable(std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "DeviceTable.json", rows, &error))
      << error;
  ASSERT_EQ(rows.size(), kDeviceTableRows);
  const uint16_t kinds[] = {1, 1, 9, 9, 2, 2, 6, 6, 3, 3, 7};
  const uint16_t collections[] = {4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 0};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, kinds[i]);
    EXPECT_EQ(rows[i].collection, collections[i]);
    // Only notification rows have role 255; row 10 has collection 0 and role 0.
    EXPECT_EQ(rows[i].role, collections[i] == 3 ? 255 : 0);
    EXPECT_EQ(rows[i].interfaceNumber, i == 10 ? 3 : 1);
    EXPECT_FALSE(rows[i].connected);
    // Row 10 uses the consumer page like the notification rows, even though its collection is 0.
    if (collections[i] == 3 || i == 10) {
      EXPECT_EQ(rows[i].usagePage, 0x000C);
      EXPECT_EQ(rows[i].usage, 0x01);
    } else {
      EXPECT_EQ(rows[i].usagePage, 0xFF1C);
      EXPECT_EQ(rows[i].usage, 0x92);
    }
    // Partners point back at each other, and a cable product and its receiver differ.
    if (rows[i].hasPartner) {
      // A partner is a row index, and the parser refuses one outside the table (case below), so
      // this indexing stays in range for a loaded table.
      const DeviceSlot& p = rows[rows[i].partner];
      EXPECT_TRUE(p.hasPartner);
      EXPECT_EQ(p.partner, i);
      EXPECT_NE(p.productId, rows[i].productId);
      EXPECT_EQ(p.collection, rows[i].collection);
    }
  }
  // Rows 8 and 9 (kind 3) and row 10 have no partner.
  EXPECT_FALSE(rows[8].hasPartner || rows[9].hasPartner || rows[10].hasPartner);
  // The rows of one product share identifiers; the six products all differ.
  std::set<std::pair<uint16_t, uint16_t>> products;
  for (size_t i = 0; i < 10; i += 2) {
    EXPECT_EQ(rows[i].vendorId, rows[i + 1].vendorId);
    EXPECT_EQ(rows[i].productId, rows[i + 1].productId);
    products.insert({rows[i].vendorId, rows[i].productId});
  }
  products.insert({rows[10].vendorId, rows[10].productId});
  EXPECT_EQ(products.size(), 6u);

  // The arguments are vendor, product, kind and role: kind 2 with role 255 finds row 5, the
  // notification row of the product at row 4; role 7 matches no row and gives -1.
  EXPECT_EQ(FindSlotRow(rows, rows[4].vendorId, rows[4].productId, 2, 255), 5);
  EXPECT_EQ(FindSlotRow(rows, rows[4].vendorId, rows[4].productId, 2, 7), -1);
  // These give 1, 3 and -1 for kinds 1, 7 and 9 with those rows' identifiers; -1 means no match,
  // as with FindSlotRow.
  EXPECT_EQ(FindPageRow(rows, rows[0].vendorId, rows[0].productId, 1, 0), 1);
  EXPECT_EQ(FindPageRow(rows, rows[10].vendorId, rows[10].productId, 7, 0), 3);
  EXPECT_EQ(FindPageRow(rows, rows[2].vendorId, rows[2].productId, 9, 0), -1);
}

TEST(DeviceTable, MalformedTablesAreRefusedWithAReason) {
  // A valid row; the table lambda repeats it rows-1 times and appends the row under test, so each
  // case differs from a valid 11-row table in one place.
  std::string row = R"({"VendorId":1,"ProductId":2,"Interface":1,"Collection":4,"Kind":1,"Role":0,)"
                    R"("UsagePage":65308,"Usage":146,"HasPartner":0,"Partner":0})";
  auto table = [&](int rows, const std::string& last) {
    std::string t = R"({"DeviceTable":[)";
    for (int i = 0; i < rows - 1; ++i) t += row + ",";
    return t + last + "]}";
  };
  struct Case {
    const char* what;
    std::string text;
  };
  // Among these, the 10000 nested brackets must also end in a refusal with an error, not in a
  // failed parse that leaves no message.
  const Case cases[] = {
      {"not JSON", "{\"DeviceTable\": [ {"},
      {"no table", "{}"},
      {"ten rows", table(10, row)},
      {"twelve rows", table(12, row)},
      {"negative identifier", table(11, R"({"VendorId":-1,"ProductId":2,"Interface":1,"Collection":4,"Kind":1,"Role":0,"UsagePage":1,"Usage":1,"HasPartner":0,"Partner":0})")},
      {"identifier above 16 bits", table(11, R"({"VendorId":65536,"ProductId":2,"Interface":1,"Collection":4,"Kind":1,"Role":0,"UsagePage":1,"Usage":1,"HasPartner":0,"Partner":0})")},
      {"missing field", table(11, R"({"VendorId":1,"ProductId":2})")},
      {"text where a number belongs", table(11, R"({"VendorId":"1","ProductId":2,"Interface":1,"Collection":4,"Kind":1,"Role":0,"UsagePage":1,"Usage":1,"HasPartner":0,"Partner":0})")},
      {"partner outside the table", table(11, R"({"VendorId":1,"ProductId":2,"Interface":1,"Collection":4,"Kind":1,"Role":0,"UsagePage":1,"Usage":1,"HasPartner":1,"Partner":11})")},
      {"deeply nested", std::string(10000, '[')},
  };
  for (const Case& c : cases) {
    std::vector<DeviceSlot> rows;
    std::string error;
    EXPECT_FALSE(ParseDeviceTable(c.text, rows, &error)) << c.what;
    // A refused parse must leave rows empty, not partly filled.
    EXPECT_TRUE(rows.empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::vector<DeviceSlot> rows;
  // Eleven copies of the valid row are accepted, and the error argument may be left out.
  EXPECT_TRUE(ParseDeviceTable(table(11, row), rows));
  EXPECT_EQ(rows.size(), 11u);
}

}  // namespace
}  // namespace kalven
