// A small JSON value for the robot's scenario (read) and log (written).
// Strings are UTF-8 here; the Win32 side converts at its edges.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace robot {

class Json {
public:
  using Array = std::vector<Json>;
  // Keeps insertion order so that log lines read in a stable, natural order.
  using Object = std::vector<std::pair<std::string, Json>>;

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  Json(int i) : v_(static_cast<double>(i)) {}
  Json(long i) : v_(static_cast<double>(i)) {}
  Json(unsigned i) : v_(static_cast<double>(i)) {}
  Json(unsigned long i) : v_(static_cast<double>(i)) {}
  Json(long long i) : v_(static_cast<double>(i)) {}
  Json(double d) : v_(d) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
  Json(Object o) : v_(std::make_shared<Object>(std::move(o))) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_number() const { return std::holds_alternative<double>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<std::shared_ptr<Array>>(v_); }
  bool is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(v_); }

  bool as_bool() const;
  double as_number() const;
  long long as_integer() const;  // a number with no fraction
  const std::string& as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;

  // Object access: nullptr when absent (or when this is no object).
  const Json* find(std::string_view key) const;
  // Appends a member (objects only); returns *this for chaining.
  Json& set(std::string key, Json value);
  // Appends an element (arrays only).
  Json& push(Json value);

  std::string dump() const;  // compact, one line, UTF-8
  static Json parse(std::string_view text);  // throws JsonError

private:
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>> v_;
};

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace robot
