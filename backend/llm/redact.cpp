#include "backend/llm/redact.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// decodedText is the text with one level of JSON escapes and percent-encoding undone. Each
// decoded byte remembers where its piece of the original text starts; the pieces follow one
// another, so a piece ends where the next one starts.
struct decodedText {
  std::string bytes;
  std::vector<uint32_t> from;
};

void push(decodedText& d, std::string_view piece, size_t from) {
  for (char c : piece) {
    d.bytes += c;
    d.from.push_back(uint32_t(from));
  }
}

decodedText decode(std::string_view s) {
  decodedText d;
  d.bytes.reserve(s.size());
  d.from.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      char b = char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      push(d, std::string_view(&b, 1), i);
      i += 3;
      continue;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[i + 1];
      const char* simple = nullptr;
      switch (e) {
        case '/': simple = "/"; break;
        case '"': simple = "\""; break;
        case '\\': simple = "\\"; break;
        case 'n': simple = "\n"; break;
        case 't': simple = "\t"; break;
        case 'r': simple = "\r"; break;
        case 'b': simple = "\b"; break;
        case 'f': simple = "\f"; break;
        default: break;
      }
      if (simple) {
        push(d, simple, i);
        i += 2;
        continue;
      }
      if (e == 'u' && i + 6 <= s.size()) {
        int v = 0;
        bool ok = true;
        for (size_t k = i + 2; k < i + 6 && ok; ++k) {
          int h = hexValue(s[k]);
          ok = h >= 0;
          v = v * 16 + h;
        }
        if (ok) {
          std::string utf8;
          appendRune(utf8, char32_t(v));
          push(d, utf8, i);
          i += 6;
          continue;
        }
      }
    }
    push(d, std::string_view(&c, 1), i);
    ++i;
  }
  return d;
}

// markSecretPieces marks in masked every decoded byte that lies in a run of at least n bytes
// equal to a piece of the secret. The pieces of length n are hashed once; the text is scanned
// with a rolling hash and each candidate is compared byte for byte.
void markSecretPieces(std::string_view text, std::string_view secret, size_t n,
                      std::vector<bool>& masked) {
  if (n == 0 || text.size() < n || secret.size() < n) return;
  constexpr uint64_t base = 1099511628211ULL;
  uint64_t power = 1;
  for (size_t i = 1; i < n; ++i) power *= base;
  auto hashOf = [&](std::string_view s) {
    uint64_t h = 0;
    for (unsigned char c : s) h = h * base + c;
    return h;
  };
  std::unordered_multimap<uint64_t, size_t> pieces;
  // Almost no position of a text holds a piece; a bit per low 16 bits of the hash answers
  // most of them without a look-up.
  std::vector<bool> maybe(1 << 16, false);
  for (size_t j = 0; j + n <= secret.size(); ++j) {
    uint64_t h = hashOf(secret.substr(j, n));
    pieces.emplace(h, j);
    maybe[h & 0xFFFF] = true;
  }

  uint64_t h = hashOf(text.substr(0, n));
  for (size_t i = 0;; ++i) {
    auto [lo, hi] = maybe[h & 0xFFFF] ? pieces.equal_range(h)
                                      : std::make_pair(pieces.end(), pieces.end());
    for (auto it = lo; it != hi; ++it) {
      if (text.substr(i, n) == secret.substr(it->second, n)) {
        std::fill(masked.begin() + long(i), masked.begin() + long(i + n), true);
        break;
      }
    }
    if (i + n >= text.size()) break;
    h = (h - power * static_cast<unsigned char>(text[i])) * base +
        static_cast<unsigned char>(text[i + n]);
  }
}

bool tokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=' ||
         c == '\\' || c == '%';
}

}  // namespace

size_t minSecretPiece(std::string_view secret) {
  if (secret.size() <= 8) return secret.size();
  return std::max<size_t>(8, secret.size() / 4);
}

std::string maskSecret(std::string_view text, std::string_view secret) {
  if (secret.empty() || text.empty()) return std::string(text);
  if (text.size() > UINT32_MAX) return "***";  // far beyond any reply; offsets are 32 bits
  std::vector<bool> masked(text.size(), false);
  bool any = false;
  if (text.find_first_of("%\\") == std::string_view::npos) {
    // Nothing encoded: the common case needs no decoded copy.
    markSecretPieces(text, secret, minSecretPiece(secret), masked);
    any = std::find(masked.begin(), masked.end(), true) != masked.end();
  } else {
    const decodedText d = decode(text);
    std::vector<bool> hit(d.bytes.size(), false);
    markSecretPieces(d.bytes, secret, minSecretPiece(secret), hit);
    // A masked decoded byte masks its whole piece of the original text.
    for (size_t i = 0; i < d.bytes.size(); ++i) {
      if (!hit[i]) continue;
      any = true;
      size_t end = i + 1;
      while (end < d.from.size() && d.from[end] == d.from[i]) ++end;
      size_t to = end < d.from.size() ? d.from[end] : text.size();
      std::fill(masked.begin() + d.from[i], masked.begin() + long(to), true);
    }
  }
  if (!any) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!masked[i]) {
      out += text[i++];
      continue;
    }
    out += "***";
    while (i < text.size() && masked[i]) ++i;
  }
  return out;
}

std::string maskBearerTokens(std::string_view text) {
  static constexpr std::string_view word = "bearer";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool atWord = i + word.size() < text.size();
    for (size_t k = 0; k < word.size() && atWord; ++k) atWord = (text[i + k] | 0x20) == word[k];
    if (!atWord) {
      out += text[i++];
      continue;
    }
    // The gap is blanks, or their encoded forms in a URL ("%20", "+").
    size_t j = i + word.size();
    size_t gap = j;
    for (;;) {
      if (gap < text.size() && (text[gap] == ' ' || text[gap] == '\t' || text[gap] == '+')) ++gap;
      else if (text.substr(gap, 3) == "%20") gap += 3;
      else break;
    }
    size_t end = gap;
    while (end < text.size() && tokenChar(text[end])) ++end;
    if (gap > j && end > gap) {
      out.append(text.substr(i, gap - i));
      out += "***";
      i = end;
    } else {
      out.append(text.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

std::string redactReply(std::string_view text, std::string_view secret) {
  return maskBearerTokens(maskSecret(text, secret));
}

std::string withoutUserInfo(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace kestrin
