/*
 * Turns the text of a model's reply into field values. parseLLMPlainText reads "name：value" lines.
 * parseLLMJSON tries, in order, the whole text through literalSAX, then the span from the first
 * "{" to the last "}" through parseJSONBounded, and at last regexpExtractFields, each on text that
 * stripCodeFence and sanitizeForJSON prepared. mapToStrings turns a JSON object into texts,
 * keeping number literals where literalSAX recorded them. Every value ends in sanitizeFieldValue.
 */
#include "backend/llm/llm_parse.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdlib>
#include <set>

#include "backend/base/json_bounded.h"
#include "backend/base/textutil.h"
#include "backend/llm/llm_client.h"

namespace kestrin {

namespace {

constexpr std::string_view fenceMark = "```";

// literalSAX builds the document tree of the first JSON value of a text and notes how the
// top-level members' numbers were written, so that a phone number such as 13800138000 keeps
// its digits instead of passing through a double.
class literalSAX {
 public:
  using json = nlohmann::json;
  // root holds the value built so far; literals maps each top-level key whose value is a number to
  // that number's text; error holds the reader's message or the depth message once parsing has
  // stopped.
  json root;
  std::map<std::string, std::string> literals;
  std::string error;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  // Integers need no written literal, because their exact value prints back to the same digits:
  // 13800138000 stays "13800138000", whereas a double would print as 1.3800138e+10.
  bool number_integer(json::number_integer_t v) { return putNumber(v, std::to_string(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return putNumber(v, std::to_string(v)); }
  // A float keeps its text as written, so "1.50" stays "1.50" instead of becoming 1.5.
  bool number_float(json::number_float_t v, const std::string& literal) {
    return putNumber(v, literal);
  }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(size_t) {
    if (tooDeep()) return false;
    stack_.push_back(place(json::object()));
    return true;
  }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(size_t) {
    if (tooDeep()) return false;
    stack_.push_back(place(json::array()));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

 private:
  // Containers on the stack are never moved while their children are filled: an array only
  // grows again after the child on top of it has ended.
  std::vector<json*> stack_;
  std::string key_;

  // Printing a member that is an object or an array recurses; a reply nested without end
  // would overflow the stack there.
  bool tooDeep() {
    if (stack_.size() < maxJSONDepth) return false;
    error = jsonTooDeepMessage(maxJSONDepth);
    return true;
  }

  bool topLevelMember() const {
    return stack_.size() == 1 && stack_[0] == &root && root.is_object();
  }

  json* place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_object()) {
      // A top-level key written again drops the literal of its earlier value; putNumber then
      // records a new literal if the new value is a number.
      if (topLevelMember()) literals.erase(key_);
      json& slot = parent[key_];
      slot = std::move(v);
      return &slot;
    }
    parent.push_back(std::move(v));
    return &parent.back();
  }
  template <typename T>
  bool put(T&& v) {
    place(json(std::forward<T>(v)));
    return true;
  }
  template <typename T>
  bool putNumber(T v, std::string literal) {
    // Only numbers directly inside the root object are recorded; a number in a nested object or
    // array is printed later as part of that container's dump.
    bool member = topLevelMember();
    std::string k = key_;
    place(json(v));
    if (member) literals[k] = std::move(literal);
    return true;
  }
};

// These are the invisible characters trimmed from field ends: byte order mark, zero-width space,
// zero-width non-joiner and joiner, word joiner, no-break space, and control characters other than
// tab, line feed and carriage return.
bool trimmedRune(char32_t r) {
  return r == 0xFEFF || r == 0x200B || r == 0x200C || r == 0x200D || r == 0x2060 || r == 0xA0 ||
         (r < 0x20 && r != '\t' && r != '\n' && r != '\r');
}

}  // namespace

std::string dropInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = decodeRune(s, i, r);
    // Only a U+FFFD result of length 1, a byte that did not decode, is dropped; a U+FFFD written
    // in the text spans three bytes and stays.
    if (!(r == 0xFFFD && n == 1)) out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view stripCodeFence(std::string_view text) {
  // Text before the first fence is dropped, and so is text after the last fence; with a single
  // fence the rest runs to the end, and with no fence the text comes back untrimmed.
  size_t first = text.find(fenceMark);
  if (first == std::string_view::npos) return text;
  std::string_view s = text.substr(first + fenceMark.size());
  size_t lead = s.find_first_not_of(" \t");
  s.remove_prefix(lead == std::string_view::npos ? s.size() : lead);
  // The rest of the opening line is a language word such as "json" or "text".
  if (size_t nl = s.find('\n'); nl != std::string_view::npos) s.remove_prefix(nl + 1);
  if (size_t last = s.rfind(fenceMark); last != std::string_view::npos) s = s.substr(0, last);
  return trimSpace(s);
}

Error parseLLMPlainText(std::string_view content, const std::vector<std::string>& fields,
                        FieldValues& out) {
  out.clear();
  const std::set<std::string_view> known(fields.begin(), fields.end());
  std::string_view text = stripCodeFence(content);
  std::string current;
  // takeLine stores the line as "name<sep>value" when the name before the first separator is
  // a field name.
  auto takeLine = [&](std::string_view line, std::string_view sep) {
    size_t at = line.find(sep);
    if (at == std::string_view::npos) return false;
    std::string_view name = trimSpace(line.substr(0, at));
    if (!known.count(name)) return false;
    current = std::string(name);
    out[current] = std::string(trimSpace(line.substr(at + sep.size())));
    return true;
  };
  size_t start = 0;
  // The test uses <= so that a last line without a newline is still read; a trailing newline adds
  // one empty line, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimSpace(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    // The full-width colon is tried first, so in "日期：12:30" the name is 日期 and the value 12:30;
    // the ASCII colon is tried only when that split names no field.
    if (takeLine(line, "：") || takeLine(line, ":")) continue;
    // Any other line continues the last field after a newline, so "标题：A" then "续" gives 标题 =
    // "A\n续"; lines before the first field are dropped, and blank lines never reach a value.
    if (!current.empty()) {
      std::string& v = out[current];
      v += '\n';
      v += line;
    }
  }
  if (out.empty()) return Error::New("未从纯文本中提取到字段");
  return {};
}

Error parseLLMJSON(std::string_view content, FieldValues& out) {
  out.clear();
  const std::string text = sanitizeForJSON(stripCodeFence(trimSpace(content)));

  literalSAX sax;
  // strict=false lets reading stop after the first value, so text that follows a complete object
  // does not make it fail.
  bool ok = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json,
                                      /*strict=*/false);
  if (ok && sax.root.is_object()) {
    out = mapToStrings(sax.root, &sax.literals);
    return {};
  }

  // The second try takes the span from the first "{" to the last "}", which drops prose around the
  // object; number literals are not kept on this path.
  size_t open = text.find('{');
  size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || open > close)
    return Error::New("LLM 返回中未找到 JSON 对象: " + cutBytes(text, 200));

  const std::string object = text.substr(open, close - open + 1);
  std::string decodeError;
  nlohmann::json j;
  if (Error err = parseJSONBounded(object, j)) {
    decodeError = err.message();
  } else if (j.is_object()) {
    out = mapToStrings(j, nullptr);
    return {};
  } else {
    decodeError = "不是 JSON 对象";
  }

  bool found = false;
  // The last try takes quoted pairs found anywhere in the span, even inside nested objects; values
  // that are not quoted texts are missed.
  FieldValues pairs = regexpExtractFields(object, found);
  if (found) {
    llmDebug("抽取解析 | 已用正则兜底提取 " + std::to_string(pairs.size()) + " 个字段");
    out = std::move(pairs);
    return {};
  }
  return Error::New("JSON 解析失败: " + decodeError + " | " + cutBytes(object, 200));
}

FieldValues regexpExtractFields(std::string_view text, bool& found) {
  static const RE2 pair(R"re("([^"]+)"\s*:\s*"((?:\\.|[^"\\])*)")re");
  FieldValues out;
  re2::StringPiece input(text.data(), text.size());
  std::string key, value;
  while (RE2::FindAndConsume(&input, pair, &key, &value)) {
    // One escape after the other, as the model most likely meant them; anything else stays.
    replaceAll(value, "\\\"", "\"");
    replaceAll(value, "\\\\", "\\");
    replaceAll(value, "\\n", "\n");
    replaceAll(value, "\\t", "\t");
    out[key] = std::move(value);
  }
  found = !out.empty();
  return out;
}

std::string sanitizeForJSON(std::string_view text) {
  const std::string valid = dropInvalidUTF8(text);
  std::string out;
  out.reserve(valid.size() + 16);
  bool inString = false;
  char prev = 0;
  for (char c : valid) {
    // Multi-byte characters pass byte by byte: none of their bytes is below 0x80.
    if (c == '"' && prev != '\\') {
      inString = !inString;
      out += c;
    } else if (inString) {
      // Inside strings, raw line breaks and tabs become escapes the reader accepts, and other
      // control bytes and DEL are dropped; outside strings, control bytes are dropped, line breaks
      // included.
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) out += c;
      }
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
    prev = c;
  }
  return out;
}

std::string formatShortestDouble(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, end);
  size_t e = sci.find('e');
  int exp = e == std::string::npos ? 0 : std::atoi(sci.c_str() + e + 1);
  // Exponents from -4 to 5 are written in fixed form: 0.5 gives "5e-01" and then "0.5", 1234567
  // keeps "1.234567e+06", and zero gives "0".
  if (v == 0 || (exp >= -4 && exp < 6)) {
    auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, fend);
  }
  return sci;
}

FieldValues mapToStrings(const nlohmann::json& object,
                         const std::map<std::string, std::string>* numberLiterals) {
  FieldValues out;
  for (const auto& [key, v] : object.items()) {
    std::string text;
    if (v.is_string()) {
      text = v.get<std::string>();
    } else if (v.is_number()) {
      const std::string* literal = nullptr;
      if (numberLiterals) {
        if (auto it = numberLiterals->find(key); it != numberLiterals->end()) literal = &it->second;
      }
      // Without a recorded literal a number goes through double and prints as formatShortestDouble
      // writes it; null becomes an empty text, and objects and arrays become compact JSON through
      // dump.
      text = literal ? *literal : formatShortestDouble(v.get<double>());
    } else if (v.is_boolean()) {
      text = v.get<bool>() ? "true" : "false";
    } else if (!v.is_null()) {
      text = v.dump();
    }
    out[key] = sanitizeFieldValue(text);
  }
  return out;
}

std::string sanitizeFieldValue(std::string_view value) {
  std::string s = dropInvalidUTF8(value);
  std::string_view v = s;
  while (!v.empty()) {
    char32_t r;
    size_t n = decodeRune(v, 0, r);
    if (!trimmedRune(r)) break;
    v.remove_prefix(n);
  }
  while (!v.empty()) {
    size_t k = v.size() - 1;
    while (k > 0 && (static_cast<unsigned char>(v[k]) & 0xC0) == 0x80) --k;
    char32_t r;
    decodeRune(v, k, r);
    if (!trimmedRune(r)) break;
    v.remove_suffix(v.size() - k);
  }
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size();) {
    char32_t r;
    size_t n = decodeRune(v, i, r);
    // Every U+FFFD, even one written in the text, is removed here; trimSpace then takes off
    // ordinary blanks, so a byte order mark, two spaces, 值 and a zero-width space give 值.
    if (r != 0xFFFD) out.append(v.substr(i, n));
    i += n;
  }
  return std::string(trimSpace(out));
}

}  // namespace kestrin
