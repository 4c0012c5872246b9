// The number of fields of an aggregate record: the most initializers it
// takes. Tests compare it with the fields they know of, so that a field
// added to a record without its entry in a list or its place in a message
// fails a test.
#pragma once

namespace optimal_tax::testing {

struct AnyField {
  template <typename T>
  operator T() const;  // never defined: used only where nothing is evaluated
};

template <typename T, typename... Fields>
constexpr int fieldCount() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
    return fieldCount<T, Fields..., AnyField>();
  } else {
    return static_cast<int>(sizeof...(Fields));
  }
}

}  // namespace optimal_tax::testing
