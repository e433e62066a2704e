// A small strict JSON reader for the tool tests: enough of the grammar to
// read fxhost's JSON lines back (objects, arrays, numbers, strings without
// escapes beyond \" \\ \/ \n \t, true, false, null) and to refuse anything
// malformed, so a broken line fails the test instead of passing a regex.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace fx::host::test {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;  // a string's value, or a number as written
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> fields;

  bool has(const std::string& key) const { return fields.count(key) != 0; }
  const JsonValue& operator[](const std::string& key) const { return fields.at(key); }
};

// Parses one value that fills the whole text (surrounding blanks allowed);
// false (error says where) for anything else, including duplicate keys.
bool parseJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace fx::host::test
