/*
 * Reads JSON text into Json values and writes them back as compact text. Parser walks a
 * string_view with one offset: each reading method starts at the current character and leaves the
 * offset just past what it consumed. Every error throws JsonError and names that offset. Arrays
 * and objects sit behind shared pointers, so copies of a Json share them until set or push copies
 * the container. dump_value walks a value recursively, writes whole numbers without a fraction and
 * keeps object members in insertion order.
 */
#include "json.hpp"

#include <cmath>
#include <cstdio>

namespace robot {

namespace {

[[noreturn]] void fail(const std::string& what) { throw JsonError("JSON: " + what); }

// Returns the alternative when v holds it, else throws; as_bool on a number gives "JSON: expected
// true or false".
template <class T, class V>
const T& get(const V& v, const char* what) {
  if (auto p = std::get_if<T>(&v)) return *p;
  fail(std::string("expected ") + what);
}

class Parser {
public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Allows trailing whitespace but nothing else: for "1 2", value reads "1", space moves to offset
  // 2, and the check fails there.
  Json document() {
    Json v = value();
    space();
    if (i_ != s_.size()) error("text after the value");
    return v;
  }

private:
  std::string_view s_;
  size_t i_ = 0;

  [[noreturn]] void error(const std::string& what) {
    fail(what + " at offset " + std::to_string(i_));
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  // Skips whitespace even when the character does not match, so a failed eat still moves past
  // spaces.
  bool eat(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) error(std::string("expected '") + c + "'");
  }
  // Needs no bounds check: substr clips at the end, so a short tail just fails the comparison.
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // A first character that starts no value, such as ']' after a trailing comma in "[1,]", ends in
  // the error below.
  Json value() {
    space();
    if (i_ >= s_.size()) error("unexpected end");
    char c = s_[i_];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') return Json(string());
    if (word("true")) return Json(true);
    if (word("false")) return Json(false);
    if (word("null")) return Json();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    error("unexpected character");
  }

  Json object() {
    expect('{');
    // Duplicate keys are all kept, because set appends; find later returns the first.
    Json o{Json::Object{}};
    if (eat('}')) return o;
    do {
      space();
      if (i_ >= s_.size() || s_[i_] != '"') error("expected a member name");
      std::string key = string();
      expect(':');
      o.set(std::move(key), value());
    } while (eat(','));
    expect('}');
    return o;
  }

  Json array() {
    expect('[');
    Json a{Json::Array{}};
    if (eat(']')) return a;
    do a.push(value());
    while (eat(','));
    expect(']');
    return a;
  }

  // Checks the JSON number shape before stod: optional minus, digits, optional fraction, optional
  // exponent. "-1.5e+3" consumes all seven characters and gives -1500, while "1." fails because
  // digits must follow the point.
  Json number() {
    size_t start = i_;
    if (s_[i_] == '-') ++i_;
    auto digits = [&] {
      size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == from) error("bad number");
    };
    digits();
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      digits();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      digits();
    }
    return Json(std::stod(std::string(s_.substr(start, i_ - start))));
  }

  // Reads exactly four hex digits of either case; "00e9" gives 0xE9.
  unsigned hex4() {
    if (i_ + 4 > s_.size()) error("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else error("bad \\u escape");
    }
    return v;
  }

  // Encodes a code point in one to four bytes; 0xE9 becomes 0xC3 0xA9.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Called with the offset on the opening quote; returns the decoded UTF-8 and leaves the offset
  // after the closing quote. Bytes of 0x80 and above are copied unchanged.
  std::string string() {
    ++i_;  // opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) error("unterminated string");
      char c = s_[i_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) error("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) error("unterminated escape");
      switch (char e = s_[i_++]) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) error("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8(out, cp);
          break;
        }
        default: error("bad escape");
      }
    }
  }
};

void dump_string(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void dump_value(std::string& out, const Json& v) {
  if (v.is_null()) {
    out += "null";
  } else if (v.is_bool()) {
    out += v.as_bool() ? "true" : "false";
  } else if (v.is_number()) {
    double d = v.as_number();
    char buf[32];
    // Whole numbers below 1e15 print with no fraction, so 3.0 gives "3"; other values use 17
    // significant digits, which reads back as the same double, and 0.5 gives "0.5".
    if (d == std::floor(d) && std::fabs(d) < 1e15)
      std::snprintf(buf, sizeof buf, "%.0f", d);
    else
      std::snprintf(buf, sizeof buf, "%.17g", d);
    out += buf;
  } else if (v.is_string()) {
    dump_string(out, v.as_string());
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v.as_array()) {
      if (!first) out += ',';
      first = false;
      dump_value(out, e);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v.as_object()) {
      if (!first) out += ',';
      first = false;
      dump_string(out, k);
      out += ':';
      dump_value(out, e);
    }
    out += '}';
  }
}

}  // namespace

bool Json::as_bool() const { return get<bool>(v_, "true or false"); }
double Json::as_number() const { return get<double>(v_, "a number"); }
// 2.0 gives 2, and 2.5 throws.
long long Json::as_integer() const {
  double d = as_number();
  if (d != std::floor(d)) fail("expected a whole number");
  return static_cast<long long>(d);
}
const std::string& Json::as_string() const { return get<std::string>(v_, "a string"); }
const Json::Array& Json::as_array() const {
  return *get<std::shared_ptr<Array>>(v_, "an array");
}
const Json::Object& Json::as_object() const {
  return *get<std::shared_ptr<Object>>(v_, "an object");
}

// A linear scan in insertion order, so the first of duplicate keys wins.
const Json* Json::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) return &v;
  return nullptr;
}

Json& Json::set(std::string key, Json value) {
  auto& p = std::get<std::shared_ptr<Object>>(v_);
  // When another Json shares this object, copy it first so that the other keeps its members. On a
  // non-object, std::get throws std::bad_variant_access rather than JsonError.
  if (p.use_count() > 1) p = std::make_shared<Object>(*p);  // copy on write
  p->emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  auto& p = std::get<std::shared_ptr<Array>>(v_);
  // Copy on write, as in set.
  if (p.use_count() > 1) p = std::make_shared<Array>(*p);
  p->push_back(std::move(value));
  return *this;
}

std::string Json::dump() const {
  std::string out;
  dump_value(out, *this);
  return out;
}

Json Json::parse(std::string_view text) { return Parser(text).document(); }

}  // namespace robot
