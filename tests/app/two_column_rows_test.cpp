// SPDX-License-Identifier: Apache-2.0
// A two-column table's content as its view reads it: labels in the first column, values in the
// other, one row per label, empty cells outside the lists, and every change seen at once.
#include "app/two_column_rows.h"

#include <gtest/gtest.h>

namespace orv::app {
namespace {

TEST(TwoColumnRowsTest, TheViewReadsLabelsFromItsFirstColumnAndValuesFromTheOther) {
  TableView view{"table", {{"keys", ""}, {"values", ""}}};
  TwoColumnRows rows{view};
  EXPECT_EQ(view.dataSource(), &rows);
  EXPECT_EQ(view.numberOfRows(), 0);

  rows.labels = {"身分證字號", "憑證序號", "狀態"};
  rows.values = {"A123456789", "0A1B"};  // one value short
  ASSERT_EQ(view.numberOfRows(), 3);
  EXPECT_EQ(view.cellText("keys", 0), "身分證字號");
  EXPECT_EQ(view.cellText("values", 1), "0A1B");
  EXPECT_EQ(view.cellText("any other column", 0), "A123456789");
  for (const int outside : {-1, 3, 100}) {
    EXPECT_EQ(view.cellText("keys", outside), "") << outside;
    EXPECT_EQ(view.cellText("values", outside), "") << outside;
  }
  EXPECT_EQ(view.cellText("values", 2), "");
}

TEST(TwoColumnRowsTest, EachViewHasItsOwnRows) {
  TableView main{"main", {{"tableKeys", ""}, {"tableValues", ""}}};
  TableView mobile{"mobile", {{"mobile_tableKeys", ""}, {"mobile_tableValues", ""}}};
  TwoColumnRows main_rows{main};
  TwoColumnRows mobile_rows{mobile};
  main_rows.labels = {"main label"};
  mobile_rows.labels = {"mobile label", "second"};
  mobile_rows.values = {"mobile value"};
  EXPECT_EQ(main.numberOfRows(), 1);
  EXPECT_EQ(mobile.numberOfRows(), 2);
  EXPECT_EQ(mobile.cellText("mobile_tableKeys", 0), "mobile label");
  EXPECT_EQ(mobile.cellText("mobile_tableValues", 0), "mobile value");
  EXPECT_EQ(main.cellText("tableKeys", 0), "main label");
  EXPECT_EQ(main.cellText("tableValues", 0), "");
}

}  // namespace
}  // namespace orv::app
