/*
 * Checks layout from JSON to placed pages, painted pixels and refused input. The page and table
 * tests build a document as JSON and pass it through lay_out, which parses and paginates it. They
 * then measure the placed items, collect their text, or paint them on a cairo image and look at
 * single pixels, using the engine that made the pages. The Text tests hand a TextSpec straight to
 * the engine, and the Document tests expect a RenderError from render_pdf or decode_image. Text
 * comparisons count on the newline that ends each collected piece of text.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

#include "layout.h"
#include "support.h"

namespace kelvanor::render {
namespace {

using nlohmann::json;

// A table whose columns share the width 1:6:2, under two header rows: a title across all three
// columns, then the column names.
json landscape_table(const json &rows) {
  return {{"sequences",
           {{{"orientation", "landscape"},
             {"content",
              {{{"type", "table"},
                {"columns", {1, 6, 2}},
                {"header",
                 {{{"fill", "#dddddd"}, {"cells", {{{"text", "Circuit details"}, {"colspan", 3}}}}},
                  {"No", "Description", "Zs"}}},
                {"rows", rows}}}}}}}};
}

// Keeps the parsed document for as long as the pages made from it.
struct Laid {
  Document document;
  std::vector<Page> pages;
};

Laid lay_out(Engine &engine, const json &doc) {
  // The document is stored first, so that paginate works on the one that is returned with the
  // pages.
  Laid laid{parse_document(doc.dump()), {}};
  laid.pages = paginate(laid.document, engine);
  return laid;
}

// The page height less margins 0 and 2: the most that a table on the page may take up.
double body_height(const Page &page) {
  return page.sequence->height - page.sequence->margin[0] - page.sequence->margin[2];
}

TEST(Pagination, RepeatsHeaderRowsAndMovesRowsWhole) {
  json rows = json::array();
  std::map<std::string, std::string> expected;
  for (int i = 1; i <= 160; ++i) {
    std::string description = "Row " + std::to_string(i) + " ring final";
    // Rows are one to four lines tall, so page ends fall at varied places: row 7 gets three extra
    // lines, row 8 none.
    for (int line = 0; line < i % 4; ++line) description += "\nline " + std::to_string(line);
    rows.push_back({std::to_string(i), description, "0.4" + std::to_string(i)});
    // The key is the number cell as the row's text gives it, newline included. Row 5 is "5\nRow 5
    // ring final\nline 0\n0.45\n".
    expected[std::to_string(i) + "\n"] = std::to_string(i) + "\n" + description + "\n0.4" + std::to_string(i) + "\n";
  }
  Engine engine;
  Laid laid = lay_out(engine, landscape_table(rows));
  ASSERT_GE(laid.pages.size(), 4u);
  std::map<std::string, int> seen;
  for (const Page &page : laid.pages) {
    ASSERT_EQ(page.items.size(), 1u);
    auto table = std::dynamic_pointer_cast<const Table>(page.items[0].flow);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->header().size(), 2u) << "both header rows on every page";
    // The small allowance is for rounding in the sum of the row heights.
    EXPECT_LE(table->height(engine, page.items[0].width), body_height(page) + 1e-6);
    // The same 1:6:2 shares as in landscape_table, as nine parts of the placed width. Other widths
    // could wrap the cells differently.
    std::vector<double> columns = {page.items[0].width / 9, page.items[0].width * 6 / 9, page.items[0].width * 2 / 9};
    EXPECT_EQ(table->header()[0]->text(engine, columns), "Circuit details\n");
    for (const RowPtr &row : table->body()) {
      std::string text = row->text(engine, columns);
      // The first line of a row is its number cell. Without a newline, find gives npos, the sum
      // wraps to 0, and the empty key fails the next check.
      std::string number = text.substr(0, text.find('\n') + 1);
      ASSERT_TRUE(expected.count(number)) << text;
      EXPECT_EQ(text, expected[number]) << "row " << number << " was split";
      ++seen[number];
    }
  }
  // As many numbers seen as expected means no row was lost; the counts of 1 below mean none was
  // repeated.
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto &[number, count] : seen) EXPECT_EQ(count, 1) << number;
}

TEST(Pagination, SplitsARowTallerThanAPageBetweenLines) {
  std::string remarks;
  // 220 lines in one cell cannot fit on a landscape page, so moving the row whole is no way out
  // and it has to be split.
  for (int line = 1; line <= 220; ++line) {
    remarks += (line > 1 ? "\n" : "") + std::string("remark line ") + std::to_string(line);
  }
  json rows = {{"1", "Before", "0.1"}, {"2", remarks, "0.2"}, {"3", "After", "0.3"}};
  Engine engine;
  Laid laid = lay_out(engine, landscape_table(rows));
  ASSERT_GE(laid.pages.size(), 3u);
  std::string all;
  for (const Page &page : laid.pages) {
    auto table = std::dynamic_pointer_cast<const Table>(page.items.at(0).flow);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->header().size(), 2u);
    EXPECT_LE(table->height(engine, page.items[0].width), body_height(page) + 1e-6);
    std::string text;
    table->collect_text(engine, page.items[0].width, text);
    // Pages are joined in order. The repeated header text comes in between, and the search below
    // skips over it.
    all += text;
  }
  // Every line once, in order, none cut.
  std::size_t at = 0;
  for (int line = 1; line <= 220; ++line) {
    std::string needle = "remark line " + std::to_string(line) + "\n";
    std::size_t found = all.find(needle, at);
    ASSERT_NE(found, std::string::npos) << needle;
    // The next search starts behind this match, so a line that came out too early would not be
    // found.
    at = found + needle.size();
  }
  EXPECT_NE(all.find("After"), std::string::npos);
}

TEST(Pagination, NeverOpensAPageWithALoneRowOrLine) {
  Engine engine;
  // These show that the checks below met real page breaks; if every table and text fitted on one
  // page, they would prove nothing.
  bool saw_split_table = false;
  bool saw_split_text = false;
  // Across enough lengths that one of them would leave a single row or line over.
  for (int count = 30; count <= 90; ++count) {
    json rows = json::array();
    std::string lines;
    for (int i = 1; i <= count; ++i) {
      rows.push_back({std::to_string(i), "Circuit " + std::to_string(i), "0.4"});
      lines += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
    }
    Laid table = lay_out(engine, landscape_table(rows));
    saw_split_table = saw_split_table || table.pages.size() > 1;
    for (const Page &page : table.pages) {
      auto laid = std::dynamic_pointer_cast<const Table>(page.items.at(0).flow);
      ASSERT_TRUE(laid);
      // body() leaves out the header rows, so this counts only the rows that were passed in.
      EXPECT_GE(laid->body().size(), 2u) << count << " rows";
    }
    // The space takes up 400 points, so the text starts low on the page and reaches its end after
    // fewer lines.
    json doc = {
        {"sequences", {{{"content", {{{"type", "space"}, {"height", 400}}, {{"type", "text"}, {"text", lines}}}}}}}};
    Laid text = lay_out(engine, doc);
    saw_split_text = saw_split_text || text.pages.size() > 1;
    for (const Page &page : text.pages) {
      for (const Placed &placed : page.items) {
        std::string out;
        placed.flow->collect_text(engine, placed.width, out);
        // The space has no text to count.
        if (out.empty()) continue;
        EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 2) << count << " lines: " << out;
      }
    }
  }
  EXPECT_TRUE(saw_split_table);
  EXPECT_TRUE(saw_split_text);
}

// The first cell has one line of text and the second has four, so the second sets the row height.
// The rule is 0 so that no border colours the pixels tested.
TEST(Table, FillsACellToTheHeightOfItsRow) {
  json doc = {{"sequences",
               {{{"content",
                  {{{"type", "table"},
                    {"columns", {1, 1}},
                    {"rule", 0},
                    {"rows", {{{{"text", "1.52"}, {"fill", "#ff0000"}}, "line 1\nline 2\nline 3\nline 4"}}}}}}}}}};
  Engine engine;
  Laid laid = lay_out(engine, doc);
  const Placed &placed = laid.pages.at(0).items.at(0);
  double height = placed.flow->height(engine, placed.width);
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(placed.width), static_cast<int>(height) + 1);
  cairo_t *cr = cairo_create(surface);
  // A new RGB24 image is black, so it is painted white to tell an unfilled cell from a filled one.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  placed.flow->paint(engine, cr, 0, 0, placed.width);
  // Cairo may still hold drawing back; the flush has to come before the pixels are read directly.
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    const unsigned char *data = cairo_image_surface_get_data(surface);
    // Rows are found by the stride, which may be more than 4 bytes times the width.
    std::ptrdiff_t at =
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface) + static_cast<std::ptrdiff_t>(x) * 4;
    // RGB24 leaves the top byte of each pixel undefined, so it is masked off.
    return *reinterpret_cast<const std::uint32_t *>(data + at) & 0xffffffu;
  };
  // Three pixels above the foot is well below the single line of text, so only a fill of the full
  // row height gets there.
  EXPECT_EQ(pixel(5, static_cast<int>(height) - 3), 0xff0000u) << "the fill reaches the foot of the row";
  // At the same height in the other column the page is still white: the fill keeps to its own
  // cell.
  EXPECT_EQ(pixel(static_cast<int>(placed.width) - 5, static_cast<int>(height) - 3), 0xffffffu);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// After 700 points of space the eight lines of the first box do not fit, so the whole row must
// move to page 2. The page break then puts the last text on page 3.
TEST(Pagination, KeepsARowOfBoxesTogetherAndHonoursPageBreaks) {
  json doc = {{"sequences",
               {{{"content",
                  {{{"type", "space"}, {"height", 700}},
                   {{"type", "row"},
                    {"columns",
                     {{{"border", 0.5}, {"children", {{{"type", "text"}, {"text", "Client\nA\nB\nC\nD\nE\nF\nG"}}}}},
                      {{"children", {{{"type", "text"}, {"text", "Installation"}}}}}}}},
                   {{"type", "pageBreak"}},
                   {{"type", "text"}, {"text", "Declaration"}}}}}}}};
  Engine engine;
  Laid laid = lay_out(engine, doc);
  ASSERT_EQ(laid.pages.size(), 3u);
  EXPECT_EQ(laid.pages[0].items.size(), 1u);
  ASSERT_EQ(laid.pages[1].items.size(), 1u);
  std::string text;
  laid.pages[1].items[0].flow->collect_text(engine, laid.pages[1].items[0].width, text);
  // Both columns come from a single item, the left one first, with no line left behind on page 1.
  EXPECT_EQ(text, "Client\nA\nB\nC\nD\nE\nF\nG\nInstallation\n");
  std::string last;
  laid.pages[2].items.at(0).flow->collect_text(engine, laid.pages[2].items[0].width, last);
  EXPECT_EQ(last, "Declaration\n");
}

TEST(Pagination, KeepsAHeadingWithTheStartOfWhatFollows) {
  json heading = {{"type", "text"}, {"text", "Part 5: Observations"}, {"keepWithNext", true}};
  // A row holding only a 200 point space, with no lines at which it could be split.
  json tall_row = {{"type", "row"}, {"columns", {{{"children", {{{"type", "space"}, {"height", 200}}}}}}}};
  json rows = json::array();
  for (int i = 0; i < 40; ++i) rows.push_back({"row " + std::to_string(i)});
  json doc = {{"sequences",
               {{{"content",
                  {{{"type", "space"}, {"height", 620}},
                   heading,
                   tall_row,
                   heading,
                   {{"type", "table"}, {"columns", {1}}, {"header", {{"Item"}}}, {"rows", rows}}}}}}}};
  Engine engine;
  Laid laid = lay_out(engine, doc);
  ASSERT_GE(laid.pages.size(), 2u);
  // The first heading would have ended page 1 alone: it moved with its row.
  ASSERT_EQ(laid.pages[0].items.size(), 1u);
  std::string second;
  for (const Placed &placed : laid.pages[1].items) placed.flow->collect_text(engine, placed.width, second);
  // rfind from position 0 matches only at the start, so the heading must be the first text on page
  // 2.
  EXPECT_EQ(second.rfind("Part 5: Observations\n", 0), 0u) << second;
  // The second heading stays where the table can start below it.
  EXPECT_GE(laid.pages[1].items.size(), 4u);
}

TEST(Text, FallsBackToAFontThatHasTheSymbols) {
  Engine engine;
  TextSpec spec;
  spec.font = "Liberation Sans";
  spec.runs.push_back(render::Run{"R1+R2 \u2713 \u2717 \u03a9 mm\u00b2 I\u0394n", {}, {}, {}, {}});
  // The count only grows when a layout is built, so the text has to be laid out before it is read.
  // Zero means that each symbol had a glyph in some font.
  engine.text(spec, 200);
  EXPECT_EQ(engine.unknown_glyphs(), 0);
}

TEST(Text, KeepsALayoutForEachWidthAndEachSpec) {
  Engine engine;
  TextSpec spec;
  spec.runs.push_back(render::Run{"Sockets in the kitchen and the utility room", {}, {}, {}, {}});
  std::size_t narrow = engine.text(spec, 40).lines.size();
  ASSERT_GT(narrow, 2u);
  // The spec now remembers the layout for 1000; asking for 40 again must notice the change of
  // width.
  EXPECT_EQ(engine.text(spec, 1000).lines.size(), 1u);
  EXPECT_EQ(engine.text(spec, 40).lines.size(), narrow);
  engine.text(spec, 40);  // a copy of a spec used at this width must not take its layout
  // Copied while the original remembers a layout for 40. If the copy kept that memo, the width and
  // generation would both match and it would return the old text.
  TextSpec copy = spec;
  copy.runs = {render::Run{"Zs", {}, {}, {}, {}}};
  EXPECT_EQ(engine.text(copy, 40).text, "Zs");
  EXPECT_EQ(engine.text(spec, 40).text, "Sockets in the kitchen and the utility room");
  // Assignment replaces the runs of a spec that has a memo of its own, which must not outlive
  // them.
  spec = copy;
  EXPECT_EQ(engine.text(spec, 40).text, "Zs") << "assigned over";
}

/** Alpha of the page at (x, y) in points, painted at 2 pixels per point. */
struct Raster {
  // Borrowed: the test that creates the surface destroys it.
  cairo_surface_t *surface;
  int stride;
  unsigned char alpha(double x, double y) const {
    const unsigned char *data = cairo_image_surface_get_data(surface);
    // In ARGB32 the alpha is the fourth byte of a pixel on a little-endian machine. Point (10, 20)
    // is pixel (20, 40), so its alpha is at 40 * stride + 83.
    return data[static_cast<int>(y * 2) * stride + static_cast<int>(x * 2) * 4 + 3];
  }
};

TEST(Table, RulesRunDownEveryRowAndStopAtASpanningCell) {
  json rows = json::array();
  for (int i = 0; i < 12; ++i) rows.push_back({"a", "b", "c"});
  // One cell takes the place of three, so this row should have no rule at the two inner column
  // edges.
  rows[5] = {{{"text", "spans the row"}, {"colspan", 3}}};
  json doc = {
      {"sequences", {{{"margin", 20}, {"content", {{{"type", "table"}, {"columns", {1, 1, 1}}, {"rows", rows}}}}}}}};
  Engine engine;
  Laid laid = lay_out(engine, doc);
  ASSERT_EQ(laid.pages.size(), 1u);
  const Page &page = laid.pages[0];
  // 600 by 850 points at 2 pixels a point. The image starts transparent, so any alpha above 0 is
  // something painted.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 1700);
  cairo_t *cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  for (const Placed &placed : page.items) placed.flow->paint(engine, cr, placed.x, placed.y, placed.width);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Raster raster{surface, cairo_image_surface_get_stride(surface)};
  auto inked = [&](double x, double y) {
    // A rule is thin and need not lie exactly on x, so five points are tried, up to half a point
    // to either side.
    for (double dx = -0.5; dx <= 0.5; dx += 0.25) {
      if (raster.alpha(x + dx, y) > 0) return true;
    }
    return false;
  };
  // Row boundaries: the horizontal rules met going down the middle of the second column.
  const double width = page.sequence->width - 40, mid = 20 + width / 2;
  std::vector<double> rules;
  for (double y = 19; y < 400; y += 0.5) {
    // Half a point is one pixel, so a thick rule may be met more than once; hits within 2 points
    // of the last one recorded are the same rule.
    if (raster.alpha(mid, y) > 0 && (rules.empty() || y - rules.back() > 2)) rules.push_back(y);
  }
  // Twelve rows have thirteen boundaries, counting the top and the bottom.
  ASSERT_EQ(rules.size(), 13u);
  const double edges[] = {20, 20 + width / 3, 20 + 2 * width / 3, 20 + width};
  for (std::size_t row = 0; row + 1 < rules.size(); ++row) {
    // Halfway between two horizontal rules, so that only a vertical rule can put ink at the edge.
    double y = (rules[row] + rules[row + 1]) / 2;
    for (int edge = 0; edge < 4; ++edge) {
      bool inner = edge == 1 || edge == 2;
      // Edges 0 and 3 are the outer borders and run down all the rows; edges 1 and 2 are missing
      // in row 5 alone.
      EXPECT_EQ(inked(edges[edge], y), !(row == 5 && inner)) << "row " << row << ", edge " << edge;
    }
  }
  cairo_surface_destroy(surface);
}

TEST(Document, RefusesBadInputWithAMessage) {
  std::string corrupt = test::png(8, 8);
  // The first half keeps the PNG signature and header, so the fault only shows when the picture is
  // decoded.
  corrupt.resize(corrupt.size() / 2);
  struct Case {
    std::string json, message;
  } cases[] = {
      {"{", "not a JSON object"},
      {R"({"sequences":[]})", "no pages"},
      {R"({"sequences":[{"content":[{"type":"wobble"}]}]})", "Unknown layout node"},
      {R"({"sequences":[{"content":[{"type":"image","src":"logo"}]}]})", "not in the document"},
      {R"({"images":{"logo":"bm90IGFuIGltYWdl"},"sequences":[{"content":[]}]})", "could not be read"},
      {R"({"images":{"logo":")" + test::base64(corrupt) + R"("},"sequences":[{"content":[]}]})", "could not be read"},
      {R"({"sequences":[{"content":[{"type":"text","text":"x","color":"red"}]}]})", "colour"},
      {R"({"sequences":[{"content":[{"type":"qr","modules":["10","1"]}]}]})", "square"},
      {R"({"sequences":[{"content":[{"type":"table","columns":[1],"rows":[["a","b"]]}]}]})", "more cells"},
      {R"({"sequences":[{"orientation":"sideways","content":[]}]})", "orientation"},
      {R"({"sequences":[{"content":[{"type":"text","size":-3}]}]})", "out of range"},
      {R"({"watermark":{"text":" \n "},"sequences":[{"content":[]}]})", "no text"},
      {R"({"watermark":{"text":"TRAINING","opacity":2},"sequences":[{"content":[]}]})", "out of range"},
      {R"({"watermark":"TRAINING","sequences":[{"content":[]}]})", "must be an object"},
  };
  Engine engine;
  for (const Case &c : cases) {
    try {
      // One engine takes all the cases in turn. An exception of another type is not caught here
      // and fails the test.
      render_pdf(c.json, engine);
      ADD_FAILURE() << "accepted: " << c.json.substr(0, 80);
    } catch (const RenderError &error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // A parser or walker that recursed 100000 levels could run out of stack; the answer must be an
  // ordinary RenderError.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(render_pdf(deep, engine), RenderError);
  json nested = {{"type", "block"}};
  // Well-formed JSON this time, with 101 blocks inside each other, so the layout's own nesting is
  // what gets refused.
  for (int i = 0; i < 100; ++i) nested = {{"type", "block"}, {"children", {nested}}};
  EXPECT_THROW(render_pdf(json{{"sequences", {{{"content", {nested}}}}}}.dump(), engine), RenderError);
}

TEST(Document, RefusesAPictureTooLargeToDecodeFromItsHeader) {
  // 16,000 × 16,000 would be a gigabyte of pixels from a file of a few dozen bytes.
  std::string huge = test::png_declaring(16000, 16000);
  ASSERT_LT(huge.size(), 100u);
  try {
    decode_image("signature:part4.declaration", huge);
    ADD_FAILURE() << "decoded";
  } catch (const RenderError &error) {
    EXPECT_STREQ(error.what(), "The image \"signature:part4.declaration\" is too large to print.");
  }
  // 1000 × 16001 is 16,001,000 pixels, just more than the 16,000,000 of the picture below.
  EXPECT_THROW(decode_image("tall", test::png_declaring(1000, 16001)), RenderError);
  // At the limit (16 megapixels) a real picture still decodes, scaled to the print size.
  auto fits = decode_image("logo", test::png(4000, 4000));
  EXPECT_EQ(fits->width, 2400);
}

}  // namespace
}  // namespace kelvanor::render
