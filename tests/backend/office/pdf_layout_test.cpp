// Rows of text and black rules read from a real PDF by poppler: a small two-page document
// written here, with words on shared lines, a black rule, a red one and a short one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/textutil.h"
#include "backend/office/pdf_layout.h"
#include "tests/support/pdf_maker.h"

namespace kestrin {
namespace {

// pdfOf writes a PDF of A4-sized pages (595 × 842 points) with these content streams.
std::string pdfOf(const std::vector<std::string>& contents) {
  std::vector<test::PageSpec> pages;
  for (const std::string& c : contents) pages.push_back({"0 0 595 842", 0, c});
  return test::makePDF(pages);
}

const std::string kPage1 =
    "BT /F1 16 Tf 100 700 Td (Hello) Tj ET\n"
    "BT /F1 16 Tf 200 700 Td (World) Tj ET\n"
    "BT /F1 12 Tf 100 650 Td (Second line) Tj ET\n"
    "0 0 0 RG 1 w 80 100 m 520 100 l S\n"   // a black rule 742 points from the top
    "1 0 0 RG 1 w 80 400 m 520 400 l S\n"   // a red one
    "0 0 0 RG 1 w 80 300 m 180 300 l S\n";  // a short black one
const std::string kPage2 = "BT /F1 14 Tf 280 60 Td (- 2 -) Tj ET\n";

TEST(PDFLayout, RowsOfWordsPageByPageFromTheTop) {
  PDFLayout layout;
  ASSERT_FALSE(readPDFLayout(pdfOf({kPage1, kPage2}), layout));
  ASSERT_EQ(layout.pages.size(), 2u);
  EXPECT_NEAR(layout.pages[0].width, 595, 0.01);
  EXPECT_NEAR(layout.pages[0].height, 842, 0.01);
  ASSERT_EQ(layout.rows.size(), 3u);

  const TextRow& first = layout.rows[0];
  EXPECT_EQ(first.page, 1);
  EXPECT_EQ(squeezeSpace(first.text), "HelloWorld");
  EXPECT_NEAR(first.fontSize, 16, 0.01);
  EXPECT_NEAR(first.left, 100, 0.5);
  EXPECT_GT(first.right, 230);
  // The baseline lies 142 points below the top: the box reaches above it and a little below.
  EXPECT_LT(first.top, 142);
  EXPECT_GT(first.foot, 142);
  EXPECT_LT(first.foot, 150);
  EXPECT_LT(first.middle(), 142);

  EXPECT_EQ(layout.rows[1].text, "Second line");
  EXPECT_NEAR(layout.rows[1].fontSize, 12, 0.01);
  EXPECT_GT(layout.rows[1].foot, first.foot + 40);
  EXPECT_EQ(layout.rows[2].page, 2);
  EXPECT_EQ(squeezeSpace(layout.rows[2].text), "-2-");
}

TEST(PDFLayout, BlackRulesLongEnough) {
  const std::string pdf = pdfOf({kPage1, kPage2});
  std::vector<double> rules;
  ASSERT_FALSE(horizontalRules(pdf, 1, 300, rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_NEAR(rules[0], 742, 1);
  ASSERT_FALSE(horizontalRules(pdf, 1, 90, rules));
  ASSERT_EQ(rules.size(), 2u) << "the short rule counts when the minimum allows it";
  EXPECT_NEAR(rules[0], 542, 1);
  ASSERT_FALSE(horizontalRules(pdf, 2, 300, rules));
  EXPECT_TRUE(rules.empty()) << "text is no rule";
}

TEST(PDFLayout, WhatIsNoPDF) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"empty", ""}, {"not a PDF", "hello"}, {"cut short", pdfOf({kPage1}).substr(0, 40)}};
  for (const Case& c : cases) {
    PDFLayout layout;
    EXPECT_EQ(readPDFLayout(c.bytes, layout).message(), "排版结果（PDF）无法读取") << c.name;
    std::vector<double> rules;
    EXPECT_TRUE(horizontalRules(c.bytes, 1, 100, rules)) << c.name;
  }
  std::vector<double> rules;
  EXPECT_EQ(horizontalRules(pdfOf({kPage1}), 2, 100, rules).message(), "排版结果（PDF）没有第 2 页");
}

}  // namespace
}  // namespace kestrin
