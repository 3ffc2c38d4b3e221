// Character references in document text, read as an HTML parser reads text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "backend/text/html_entities.h"

namespace kestrin {
namespace {

TEST(HtmlEntities, TableIsTheFullSortedSet) {
  auto table = htmlEntities();
  EXPECT_EQ(table.size(), 2231u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const HtmlEntity& a, const HtmlEntity& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  }));
  ASSERT_NE(lookupHtmlEntity("zwnj;"), nullptr);  // the last name
  EXPECT_STREQ(lookupHtmlEntity("zwnj;"), "\u200C");
  EXPECT_STREQ(lookupHtmlEntity("AElig"), "\u00C6");  // the first name
  EXPECT_EQ(lookupHtmlEntity("zwnj"), nullptr);       // needs its ";"
}

TEST(HtmlEntities, Unescape) {
  struct Case { const char* in; const char* want; };
  const Case cases[] = {
      {"无引用的文本", "无引用的文本"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"A&amp;B", "A&B"},
      {"&nbsp;&ensp;&emsp;&ideographicspace;", "\u00A0\u2002\u2003"
                                                "&ideographicspace;"},
      {"&copy;2024 &copy2024", "\u00A92024 \u00A92024"},  // legacy names may drop ";"
      {"&amp &ampx &AMP", "& &x &"},
      {"&notin; &notit;", "\u2209 \u00ACit;"},             // longest known name at the front
      {"&NotEqualTilde;", "\u2242\u0338"},                  // two code points
      {"&#20013;&#x6587;&#X6587;&#x6587", "中文文文"},
      {"&#128;&#x9F;", "\u20AC\u0178"},                     // C1 range means Windows-1252
      {"&#0;&#xD800;&#x110000;&#99999999999999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#; &#x; &#xg; &# &", "&#; &#x; &#xg; &# &"},      // no digits: plain text
      {"&unknown; & ;&&amp;", "&unknown; & ;&&"},
      {"&lt", "<"},
      {"末尾&", "末尾&"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescapeHTML(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kestrin
