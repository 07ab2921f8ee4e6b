// SPDX-License-Identifier: Apache-2.0
#include "app/two_column_rows.h"

#include <cstddef>

namespace orv::app {
namespace {

// Answers a table's queries from two lists that may differ in length: the labels set the row
// count, the column identifier picks the list, and a row outside it, negative included, reads as
// empty.
std::string CellOf(const std::vector<std::string>& list, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < list.size()
             ? list[static_cast<std::size_t>(row)]
             : std::string();
}

}  // namespace

TwoColumnRows::TwoColumnRows(TableView& view)
    : labels_column_(view.columns().empty() ? std::string() : view.columns().front().identifier) {
  view.setDataSource(this);
}

int TwoColumnRows::numberOfRows(const std::string&) const {
  return static_cast<int>(labels.size());
}

std::string TwoColumnRows::cellText(const std::string&, const std::string& column_identifier,
                                    int row) const {
  // Any identifier other than the first column's, as remembered at construction, selects the
  // values.
  return CellOf(column_identifier == labels_column_ ? labels : values, row);
}

}  // namespace orv::app
