/*
 * Reads JSON text through nlohmann's SAX interface with a reader that builds the tree as the
 * library's DOM reader does but stops at a container nested past a limit; the reader's error
 * string returns the depth message or the library's message to parseJSONBounded, which leaves out
 * null on failure.
 */
#include "backend/base/json_bounded.h"

namespace kestrin {

namespace {

// boundedDOM builds the document like nlohmann's own reader and stops at the first container
// that goes deeper than the limit.
class boundedDOM : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

 public:
  boundedDOM(nlohmann::json& root, size_t maxDepth) : base(root, false), max_(maxDepth) {}

  // sax_parse calls these by the reader's own type, so they shadow the base's without being
  // virtual; false from any of them ends parsing.
  bool start_object(std::size_t n) { return enter() && base::start_object(n); }
  bool end_object() {
    --depth_;
    return base::end_object();
  }
  bool start_array(std::size_t n) { return enter() && base::start_array(n); }
  bool end_array() {
    --depth_;
    return base::end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

  std::string error;

 private:
  // With maxDepth 2, "[[1]]" passes and the third "[" of "[[[1]]]" fails.
  bool enter() {
    if (++depth_ <= max_) return true;
    error = jsonTooDeepMessage(max_);
    return false;
  }
  size_t max_;
  size_t depth_ = 0;
};

}  // namespace

std::string jsonTooDeepMessage(size_t maxDepth) {
  return "JSON 嵌套超过 " + std::to_string(maxDepth) + " 层";
}

Error parseJSONBounded(std::string_view text, nlohmann::json& out, size_t maxDepth) {
  out = nullptr;
  boundedDOM dom(out, maxDepth);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &dom, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const nlohmann::json::exception& e) {
    dom.error = e.what();
  }
  if (ok && dom.error.empty()) return {};
  out = nullptr;
  return Error::New(dom.error.empty() ? std::string("JSON 解析失败") : dom.error);
}

}  // namespace kestrin
