// SPDX-License-Identifier: Apache-2.0
// Errors as values: an Outcome holds either a value or a readable error text.
#ifndef ORV_RASIM_OUTCOME_H
#define ORV_RASIM_OUTCOME_H

#include <optional>
#include <string>
#include <utility>

namespace orv::rasim {

struct Failure {
  std::string message;
};

template <typename T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Outcome(Failure failure) : error_(std::move(failure.message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// Status is an Outcome without a value.
struct Done {};
using Status = Outcome<Done>;
inline Status Success() { return Done{}; }

}  // namespace orv::rasim

#endif  // ORV_RASIM_OUTCOME_H
