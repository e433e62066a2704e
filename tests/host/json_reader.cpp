/*
 * Recursive descent over a string with a single cursor, pos_, that moves forward only. document()
 * starts parseValue at depth 0, which picks a branch from the first character; arrays and objects
 * call back into it one level deeper. A false return from a nested call ends the whole parse, so
 * the cursor stays near the failure and supplies the offset in the error. Callers get a clean
 * JsonValue first, because parsing fills in just the members its branch needs.
 */
#include "tests/host/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fx::host::test {

namespace {

class Reader {
 public:
  // Keeps a reference, so the text must outlive the reader.
  explicit Reader(const std::string& text) : text_(text) {}

  bool document(JsonValue* value, std::string* error) {
    // The comma expression skips trailing blanks before the end check, so "1 x" fails at offset 2
    // although its first value parsed.
    const bool ok = parseValue(value, 0) && (skipBlanks(), pos_ == text_.size());
    if (!ok && error) *error = "malformed JSON at offset " + std::to_string(pos_);
    return ok;
  }

 private:
  // Bounds the recursion: 33 nested empty arrays (depths 0 to 32) parse, a 34th level is refused.
  static constexpr int kMaxDepth = 32;

  void skipBlanks() {
    while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) != nullptr) ++pos_;
  }

  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    // Near the end of the text compare() sees a shorter piece, which is unequal, so "tru" fails
    // without reading past the end.
    if (text_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  bool parseValue(JsonValue* v, int depth) {
    if (depth > kMaxDepth) return false;
    skipBlanks();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') return parseObject(v, depth);
    if (c == '[') return parseArray(v, depth);
    if (c == '"') {
      v->type = JsonValue::Type::String;
      return parseString(&v->text);
    }
    if (literal("true")) {
      v->type = JsonValue::Type::Bool;
      v->boolean = true;
      return true;
    }
    if (literal("false")) {
      v->type = JsonValue::Type::Bool;
      v->boolean = false;
      return true;
    }
    if (literal("null")) {
      v->type = JsonValue::Type::Null;
      return true;
    }
    return parseNumber(v);
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool parseNumber(JsonValue* v) {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero ends the integer part. "01" yields 0 here, and the leftover 1 is then refused
    // by whoever called parseValue.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    v->type = JsonValue::Type::Number;
    v->text = text_.substr(start, pos_ - start);
    v->number = std::strtod(v->text.c_str(), nullptr);
    // "1e999" fits the grammar but overflows to infinity, so it is refused here.
    return std::isfinite(v->number);
  }

  bool parseString(std::string* out) {
    ++pos_;  // the opening quote
    out->clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      if (e == '"' || e == '\\' || e == '/') {
        *out += e;
      } else if (e == 'n') {
        *out += '\n';
      } else if (e == 't') {
        *out += '\t';
      } else {
        return false;
      }
    }
    return false;
  }

  bool parseArray(JsonValue* v, int depth) {
    v->type = JsonValue::Type::Array;
    ++pos_;
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      JsonValue item;
      // After a comma a value is required: in "[1,]" the "]" reaches parseNumber, finds no digits
      // and fails.
      if (!parseValue(&item, depth + 1)) return false;
      v->items.push_back(std::move(item));
      skipBlanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      // The cursor moves before the test, so "[1 2]" reports offset 4, one past the 2.
      if (text_[pos_++] != ',') return false;
    }
  }

  bool parseObject(JsonValue* v, int depth) {
    v->type = JsonValue::Type::Object;
    ++pos_;
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return false;
      std::string key;
      if (!parseString(&key)) return false;
      skipBlanks();
      if (pos_ >= text_.size() || text_[pos_++] != ':') return false;
      JsonValue item;
      if (!parseValue(&item, depth + 1)) return false;
      if (!v->fields.emplace(key, std::move(item)).second) return false;  // duplicate key
      skipBlanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (text_[pos_++] != ',') return false;
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

// On failure the value may hold whatever was parsed before the error.
bool parseJson(const std::string& text, JsonValue* value, std::string* error) {
  *value = JsonValue();
  return Reader(text).document(value, error);
}

}  // namespace fx::host::test
