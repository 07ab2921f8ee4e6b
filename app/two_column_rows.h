// SPDX-License-Identifier: Apache-2.0
// The content of the panes' two-column tables: a label and a value on each row.
#ifndef ORV_APP_TWO_COLUMN_ROWS_H
#define ORV_APP_TWO_COLUMN_ROWS_H

#include <string>
#include <vector>

#include "app/controls.h"

namespace orv::app {

// TwoColumnRows feeds a TableView from the moment it is made: the view's first column shows
// |labels|, its other column |values|, one row per label. A row past the end of either list
// shows an empty cell. It stays the view's data source, so it is neither copied nor moved.
class TwoColumnRows final : public TableDataSource {
 public:
  explicit TwoColumnRows(TableView& view);
  TwoColumnRows(const TwoColumnRows&) = delete;
  TwoColumnRows& operator=(const TwoColumnRows&) = delete;

  std::vector<std::string> labels;
  std::vector<std::string> values;

  int numberOfRows(const std::string& table_identifier) const override;
  std::string cellText(const std::string& table_identifier, const std::string& column_identifier,
                       int row) const override;

 private:
  std::string labels_column_;
};

}  // namespace orv::app

#endif  // ORV_APP_TWO_COLUMN_ROWS_H
