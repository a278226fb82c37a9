/*
 * Parses a form description by recursive descent into a tree of FormObject, whose lookups return a
 * fallback for a missing or differently typed property. Reader handles one text: ReadAll reads the
 * outermost object, ReadObject calls itself for children, and ReadProperty picks the value's kind
 * from its first character. They share pos_, line_ and error_. The first failure sticks and ends
 * the loops that check Failed, so helpers may return half-filled values; ReadAll then drops the
 * result.
 */
#include "form_description.h"

#include <cctype>
#include <cstdint>

namespace nullvor {

// The first match wins if a name occurs twice, and case counts. The pointer leads into Properties
// and is valid only until that vector changes.
const FormProperty* FormObject::Find(std::string_view name) const {
  for (const FormProperty& p : Properties)
    if (p.Name == name) return &p;
  return nullptr;
}

long long FormObject::Number(std::string_view name, long long fallback) const {
  const FormProperty* p = Find(name);
  return p && p->Type == FormProperty::Kind::Number ? p->Number : fallback;
}

std::string FormObject::Text(std::string_view name, std::string_view fallback) const {
  const FormProperty* p = Find(name);
  return std::string(p && p->Type == FormProperty::Kind::Text ? std::string_view(p->Text) : fallback);
}

std::string FormObject::Symbol(std::string_view name, std::string_view fallback) const {
  const FormProperty* p = Find(name);
  return std::string(p && p->Type == FormProperty::Kind::Symbol ? std::string_view(p->Text) : fallback);
}

namespace {

// Expects a code point up to 0x10FFFF that is no surrogate, which ReadCode checks. For example,
// 0xE4 takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x24 = 0xA4.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The cast is needed because std::isalpha is undefined for negative values, which bytes above 0x7F
// have where char is signed.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The dot makes a dotted property such as "Font.Name" a single name.
bool IsNamePart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<FormObject> ReadAll(std::string& error) {
    std::optional<FormObject> form = ReadObject();
    if (form) {
      SkipBlank();
      if (pos_ != text_.size()) Fail("nach dem letzten „end“ folgt noch Text");
    }
    if (!error_.empty()) {
      error = "Zeile " + std::to_string(line_) + ": " + error_;
      return std::nullopt;
    }
    return form;
  }

 private:
  void Fail(const std::string& why) {
    // Keeps the first reason; later ones may only follow from it, as reading can go on a little
    // after a failure.
    if (error_.empty()) error_ = why;
  }
  bool Failed() const { return !error_.empty(); }

  void SkipBlank() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Lines are counted only here, which suffices because no name, number or quoted part reads
      // across a line break.
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++pos_;
    }
  }
  bool At(char c) {
    SkipBlank();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  bool Take(char c) {
    if (!At(c)) return false;
    ++pos_;
    return true;
  }
  std::string Name() {
    SkipBlank();
    const std::size_t start = pos_;
    if (pos_ < text_.size() && IsNameStart(text_[pos_]))
      while (pos_ < text_.size() && IsNamePart(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("ein Name fehlt");
    return std::string(text_.substr(start, pos_ - start));
  }
  // Looks ahead by reading a name and putting back all three fields Name can change. A missing
  // name thus leaves no error here; ReadProperty meets it again and reports it.
  std::string PeekName() {
    const std::size_t pos = pos_, line = line_;
    const std::string error = error_;
    std::string name = Name();
    pos_ = pos, line_ = line, error_ = error;
    return name;
  }

  std::optional<FormObject> ReadObject() {
    const std::string keyword = Name();
    if (Failed()) return std::nullopt;
    if (keyword != "object") {
      Fail("„object“ erwartet, nicht „" + keyword + "“");
      return std::nullopt;
    }
    FormObject object;
    object.Name = Name();
    if (!Take(':')) Fail("„:“ nach dem Namen erwartet");
    object.Class = Name();
    while (!Failed()) {
      SkipBlank();
      if (pos_ == text_.size()) {
        Fail("„end“ fehlt zu „" + object.Name + "“");
        break;
      }
      const std::string next = PeekName();
      // "end" and "object" are tested before properties, so neither can serve as a property name.
      if (next == "end") {
        Name();
        return object;
      }
      if (next == "object") {
        // A child that failed has set error_, so the loop condition ends this object as well.
        if (std::optional<FormObject> child = ReadObject()) object.Children.push_back(std::move(*child));
        continue;
      }
      object.Properties.push_back(ReadProperty());
    }
    return std::nullopt;
  }

  FormProperty ReadProperty() {
    FormProperty p;
    p.Name = Name();
    if (!Take('=')) {
      Fail("„=“ nach „" + p.Name + "“ erwartet");
      return p;
    }
    SkipBlank();
    if (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '-')) {
      p.Type = FormProperty::Kind::Number;
      p.Number = ReadNumber();
    } else if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      p.Type = FormProperty::Kind::Text;
      p.Text = ReadString();
    } else {
      p.Type = FormProperty::Kind::Symbol;
      p.Text = Name();
    }
    return p;
  }

  // Called with pos_ on a digit or "-", so the first access is in range.
  long long ReadNumber() {
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    long long value = 0;
    const std::size_t start = pos_;
    for (; pos_ < text_.size() && IsDigit(text_[pos_]); ++pos_) {
      // Tested before multiplying: 1,000,000,000 may still take one digit, up to 10,000,000,009,
      // which long long holds with ease; an eleventh digit beyond that fails.
      if (value > 1'000'000'000) {
        Fail("die Zahl ist zu groß");
        return 0;
      }
      value = value * 10 + (text_[pos_] - '0');
    }
    if (pos_ == start) Fail("nach „-“ fehlt die Zahl");
    return negative ? -value : value;
  }

  // Quoted parts and #codes that touch each other make one run; "+" joins runs.
  std::string ReadString() {
    std::string out;
    // Both SkipBlank and Take pass over line breaks, so a long string may continue on the next
    // line, with its "+" at the end of one line or the start of the next.
    do {
      SkipBlank();
      const std::size_t start = pos_;
      while (!Failed() && pos_ < text_.size()) {
        if (text_[pos_] == '\'') {
          ReadQuoted(out);
        } else if (text_[pos_] == '#') {
          ReadCode(out);
        } else {
          break;
        }
      }
      // Reached with nothing read when a "+" is followed by neither a quote nor a "#".
      if (pos_ == start) Fail("Text erwartet");
    } while (!Failed() && Take('+'));
    return out;
  }
  void ReadQuoted(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ == text_.size() || text_[pos_] == '\n') {
        Fail("der Text endet nicht mit „'“");
        return;
      }
      const char c = text_[pos_++];
      // A doubled quote stands for one: 'it''s' gives it's. A single one closes the part.
      if (c != '\'') {
        out += c;
      } else if (pos_ < text_.size() && text_[pos_] == '\'') {
        out += '\'';
        ++pos_;
      } else {
        return;
      }
    }
  }
  void ReadCode(std::string& out) {
    ++pos_;  // the "#"
    std::uint32_t code = 0;
    const std::size_t start = pos_;
    for (; pos_ < text_.size() && IsDigit(text_[pos_]); ++pos_) {
      code = code * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
      // Leaving at once keeps code far below the 32-bit limit, however many digits follow.
      if (code > 0x10FFFF) break;
    }
    // Surrogates are refused because they are not characters and have no valid UTF-8 form.
    if (pos_ == start || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("„#“ braucht einen Zeichencode");
      return;
    }
    AppendUtf8(out, code);
  }

  // Not owned: the caller's text must outlive the Reader.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::string error_;
};

}  // namespace

// error is written only on failure and otherwise keeps what it held.
std::optional<FormObject> ReadFormDescription(std::string_view text, std::string& error) {
  return Reader(text).ReadAll(error);
}

}  // namespace nullvor
