// A window's stored description in the text form of the classic form
// files: nested "object Name: Class ... end" blocks of "Property = value"
// lines, where a value is a whole number, a symbol (bsToolWindow,
// SelectDir) or a string ('quoted', '' for a quote, #13 for a character by
// its code, parts joined with +). Reading it is pure; the window that uses
// it decides what the properties mean.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nullvor {

struct FormProperty {
  enum class Kind {
    Number,
    Symbol,
    Text
  };
  std::string Name;
  Kind Type = Kind::Number;
  long long Number = 0;  // for Number
  std::string Text;      // the symbol, or the string as UTF-8
};

struct FormObject {
  std::string Name;
  std::string Class;
  std::vector<FormProperty> Properties;  // in the order written
  std::vector<FormObject> Children;      // in the order written, which is creation order

  const FormProperty* Find(std::string_view name) const;
  // The property's number, text or symbol; the fallback where it is absent
  // or of another kind.
  long long Number(std::string_view name, long long fallback) const;
  std::string Text(std::string_view name, std::string_view fallback = {}) const;
  std::string Symbol(std::string_view name, std::string_view fallback = {}) const;
};

// The one object the text describes, or none, with `error` saying where
// and why ("Zeile 3: ...").
std::optional<FormObject> ReadFormDescription(std::string_view text, std::string& error);

}  // namespace nullvor
