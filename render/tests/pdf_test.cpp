// The PDF as a reader sees it, through poppler's tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout.h"
#include "support.h"

namespace kelvanor::render {
namespace {

using nlohmann::json;

// Three sequences: upright, landscape with a table of 120 rows, and upright again. The logo is
// drawn in the first and the last, and the same footer is on all three, so page numbers and shared
// images can be checked across sequences.
json mixed_document(const std::string &logo) {
  json rows = json::array();
  for (int i = 1; i <= 120; ++i) rows.push_back({std::to_string(i), "Sockets kitchen", "\u2713"});
  json footer = {{"left", "Serial 25123-7K"}, {"right", "Page {page} of {pages}"}};
  return {{"title", "EICR 25123-7K"},
          {"images", {{"logo", logo}}},
          {"sequences",
           {{{"footer", footer},
             {"content",
              {{{"type", "image"}, {"src", "logo"}, {"width", 90}},
               {{"type", "text"},
                {"text", "Condition report \u2713 \u2717 \u03a9 \u00b2 \u0394"},
                {"font", "Liberation Sans"}},
               {{"type", "tick"}, {"value", false}},
               {{"type", "qr"}, {"modules", {"111", "101", "111"}}, {"size", 30}}}}},
            {{"orientation", "landscape"},
             {"footer", footer},
             {"content",
              {{{"type", "table"},
                {"columns", {1, 5, 1}},
                {"header", {{"No", "Description", "Polarity"}}},
                {"rows", rows}}}}},
            {{"footer", footer},
             {"content",
              {{{"type", "image"}, {"src", "logo"}, {"width", 40}}, {{"type", "text"}, {"text", "Declaration"}}}}}}}};
}

TEST(Pdf, NumbersPagesAcrossOrientations) {
  Engine engine;
  std::string pdf = render_pdf(mixed_document(test::base64(test::png(120, 40))).dump(), engine);
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  std::string path = test::write_temp("mixed.pdf", pdf);
  // With a page range pdfinfo prints a size line for each page; a last page past the end does no
  // harm.
  std::string info = test::run("pdfinfo -f 1 -l 99 " + path);
  // The 6 skips "Pages:"; stoi passes over the spaces and stops at the end of the number.
  int pages = std::stoi(info.substr(info.find("Pages:") + 6));
  ASSERT_GE(pages, 5);
  for (int page = 1; page <= pages; ++page) {
    std::string text =
        test::run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + path + " -");
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(pages)), std::string::npos) << text;
    EXPECT_NE(text.find("Serial 25123-7K"), std::string::npos);
    // pdfinfo pads the page number to four places: three more spaces before 7, two before 12.
    std::string size_line = "Page " + std::string(page < 10 ? "   " : "  ") + std::to_string(page) + " size: ";
    std::size_t at = info.find(size_line);
    ASSERT_NE(at, std::string::npos) << info;
    std::string size = info.substr(at + size_line.size(), 20);
    // The first and last sequences fill one page each, so the pages between them belong to the
    // table.
    bool landscape = page > 1 && page < pages;
    EXPECT_NE(size.find(landscape ? "841.89 x 595.276" : "595.276 x 841.89"), std::string::npos)
        << page << ": " << size;
  }
  std::string first = test::run("pdftotext -f 1 -l 1 " + path + " -");
  EXPECT_NE(first.find("\u2713 \u2717 \u03a9 \u00b2 \u0394"), std::string::npos) << first;
  EXPECT_NE(test::run("pdffonts " + path).find("DejaVuSans"), std::string::npos)
      << "the symbols come from the fallback font";
  // One embedded copy of the logo however often it is drawn.
  std::istringstream images(test::run("pdfimages -list " + path));
  std::set<std::string> objects;
  int drawn = 0;
  for (std::string line; std::getline(images, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // In the list, field 2 is the type and field 10 the object number. The heading has "type" in
    // field 2 and the dashed line is a single field, so neither is counted.
    if (f.size() > 10 && f[2] == "image") {
      objects.insert(f[10]);
      ++drawn;
    }
  }
  EXPECT_EQ(drawn, 2);
  // The logo is drawn twice, and both drawings must refer to the same object.
  EXPECT_EQ(objects.size(), 1u);
  std::remove(path.c_str());
}

TEST(Pdf, DrawsTheWatermarkOnEveryPageOfEverySequence) {
  json document = mixed_document(test::base64(test::png(120, 40)));
  document["watermark"] = {{"text", "TRAINING"}, {"color", "#b91c1c"}, {"opacity", 0.12}};
  Engine engine;
  std::string path = test::write_temp("watermark.pdf", render_pdf(document.dump(), engine));
  std::string info = test::run("pdfinfo " + path);
  int pages = std::stoi(info.substr(info.find("Pages:") + 6));
  ASSERT_GE(pages, 5);
  for (int page = 1; page <= pages; ++page) {
    // The closing "-" sends the text to standard output, where test::run picks it up.
    std::string pages_and_file = " -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + path + " -";
    // Raw mode gives the text in the order in which the page draws it, without rebuilding a
    // reading layout.
    std::string raw = "pdftotext -raw";
    raw += pages_and_file;
    EXPECT_NE(test::run(raw).find("TRAINING"), std::string::npos) << "page " << page;
    // Over the content, not instead of it.
    std::string plain_text = "pdftotext";
    plain_text += pages_and_file;
    EXPECT_NE(test::run(plain_text).find("Serial 25123-7K"), std::string::npos) << "page " << page;
  }
  std::remove(path.c_str());
  // Without the key nothing is drawn.
  std::string plain =
      test::write_temp("plain.pdf", render_pdf(mixed_document(test::base64(test::png(120, 40))).dump(), engine));
  // The same engine has just drawn a watermark, so this also shows that none is carried over to
  // the next document.
  EXPECT_EQ(test::run("pdftotext -raw " + plain + " -").find("TRAINING"), std::string::npos);
  std::remove(plain.c_str());
}

TEST(Pdf, EqualInputGivesEqualBytes) {
  std::string logo = test::base64(test::png(64, 32));
  std::string doc = mixed_document(logo).dump();
  // The first engine is used twice, so its second run finds texts already in the cache; the second
  // starts empty. Neither state may show in the bytes.
  Engine first, second;
  std::string a = render_pdf(doc, first);
  EXPECT_EQ(a, render_pdf(doc, first)) << "warm engine";
  EXPECT_EQ(a, render_pdf(doc, second)) << "fresh engine";
  Engine warmed;
  warm_up(warmed);
  EXPECT_EQ(a, render_pdf(doc, warmed)) << "engine warmed up as a serving worker is";
  json changed = mixed_document(logo);
  changed["title"] = "EICR 25123-7L";
  // Only the title differs. This shows that the equal results above do not come from output that
  // ignores its input.
  EXPECT_NE(a, render_pdf(changed.dump(), first));
}

}  // namespace
}  // namespace kelvanor::render
