// The layout document's JSON form, read into flowables. Every value is
// checked: a bad document is an error for the caller, never a crash.
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "layout.h"

namespace kelvanor::render {

using nlohmann::json;

namespace {

// Deepest level read_node accepts: 48 passes, 49 is refused. Page content starts at 0 and children
// adds one per level, so this bounds the recursion through blocks, rows and table cells.
constexpr int kMaxDepth = 48;

// Being noreturn lets functions such as align and read_node end in a call to it without a return
// value after it.
[[noreturn]] void fail(const std::string &message) { throw RenderError(message); }

// A missing key and a null both give the fallback, which is not itself tested against the bounds.
// Both bounds are inclusive: with 2 and 200, a size of 2 passes and 1.9 fails.
double number(const json &node, const char *key, double fallback, double low, double high) {
  auto found = node.find(key);
  if (found == node.end() || found->is_null()) return fallback;
  if (!found->is_number()) fail(std::string("\"") + key + "\" must be a number.");
  double value = found->get<double>();
  // The bounds alone would let NaN through, since both comparisons are false for it, so finiteness
  // is tested first.
  if (!std::isfinite(value) || value < low || value > high) fail(std::string("\"") + key + "\" is out of range.");
  return value;
}

bool flag(const json &node, const char *key, bool fallback) {
  auto found = node.find(key);
  if (found == node.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) fail(std::string("\"") + key + "\" must be true or false.");
  return found->get<bool>();
}

// A number is accepted as text and written out as JSON would, so 12 becomes "12". Missing, null
// and empty text all come back empty, and callers treat the three alike.
std::string string(const json &node, const char *key) {
  auto found = node.find(key);
  if (found == node.end() || found->is_null()) return {};
  if (found->is_number()) return found->dump();
  if (!found->is_string()) fail(std::string("\"") + key + "\" must be text.");
  return found->get<std::string>();
}

/** Control characters have no glyph and would upset the layout; tabs become spaces. */
std::string clean(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed. Without the cast the bytes of a UTF-8 letter, all 128 or more,
    // could compare as negative and be dropped as control characters.
    auto u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += ' ';
    } else if (u >= 32 || c == '\n') {
      // A line feed is kept as a line break while a carriage return is dropped, so "\r\n" ends up
      // as a single "\n".
      out += c;
    }
  }
  return out;
}

// No value means the key is missing, null or empty, which lets the caller keep its inherited or
// default colour. A number is turned into text by string() and then fails the test for "#".
std::optional<Color> color(const json &node, const char *key) {
  std::string text = string(node, key);
  if (text.empty()) return std::nullopt;
  if (text.size() != 7 || text[0] != '#') fail(std::string("\"") + key + "\" must be a colour like #1a2b3c.");
  unsigned value = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) fail(std::string("\"") + key + "\" must be a colour like #1a2b3c.");
    // Each digit shifts the earlier ones up by four bits, so red ends in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7. For #1a2b3c red is 0x1a, that is 26 / 255 or about 0.1.
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return Color{((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0};
}

// The fallback decides whether alignment is inherited: text passes the look of its parent, while
// images, QR symbols and ticks pass Left.
Align align(const json &node, Align fallback) {
  std::string text = string(node, "align");
  if (text.empty()) return fallback;
  if (text == "left") return Align::Left;
  if (text == "center") return Align::Center;
  if (text == "right") return Align::Right;
  fail("\"align\" must be left, center or right.");
}

// The order is top, right, bottom, left, as the margin and padding arithmetic relies on. If the
// key is missing or null, out is left untouched, so the caller must fill in its defaults
// beforehand.
void sides(const json &node, const char *key, double out[4]) {
  auto found = node.find(key);
  if (found == node.end() || found->is_null()) return;
  if (found->is_number()) {
    // Called for its range check; the fallback cannot be used here, because the key is known to
    // hold a number.
    double value = number(node, key, 0, 0, 400);
    for (int i = 0; i < 4; ++i) out[i] = value;
    return;
  }
  if (!found->is_array() || found->size() != 4) fail(std::string("\"") + key + "\" must be a number or four numbers.");
  for (std::size_t i = 0; i < 4; ++i) {
    // List elements have no key for number() to look up, so the same limits of 0 to 400 are tested
    // here by hand.
    const json &side = (*found)[i];
    if (!side.is_number() || !std::isfinite(side.get<double>()) || side.get<double>() < 0 || side.get<double>() > 400) {
      fail(std::string("\"") + key + "\" is out of range.");
    }
    out[i] = side.get<double>();
  }
}

// The result is a reference into node, so the parsed document must outlive it. The empty list is
// static for the same reason: a missing key then simply gives a loop with no rounds.
const json &array(const json &node, const char *key) {
  static const json empty = json::array();
  auto found = node.find(key);
  if (found == node.end() || found->is_null()) return empty;
  if (!found->is_array()) fail(std::string("\"") + key + "\" must be a list.");
  return *found;
}

// Turns JSON nodes into flowables by recursion: read calls read_node, which builds blocks, rows
// and tables whose children come back through read. The look of the text travels down as an
// argument, so the only state is the map of pictures, filled by the constructor before any node is
// read.
class Reader {
 public:
  // Every picture is decoded up front, so a bad one fails the document even when no node refers to
  // it.
  explicit Reader(const json &root) {
    auto images = root.find("images");
    if (images != root.end() && !images->is_null()) {
      if (!images->is_object()) fail("\"images\" must map names to base64 data.");
      for (const auto &[id, data] : images->items()) {
        if (!data.is_string()) fail("The image \"" + id + "\" must be base64 text.");
        const std::string &text = data.get_ref<const std::string &>();
        gsize length = 0;
        guchar *bytes = g_base64_decode(text.c_str(), &length);
        // The length is passed explicitly because picture data may contain zero bytes, which would
        // otherwise end the string early.
        std::string decoded(reinterpret_cast<const char *>(bytes), length);
        // Freed before decoding, so that an exception from decode_image cannot leak the buffer.
        g_free(bytes);
        images_[id] = decode_image(id, decoded);
      }
    }
  }

  /** Text look inherited by nested nodes: a table or block may set the size, colour or weight. */
  TextSpec inherit(const json &node, const TextSpec &base) const {
    TextSpec spec = base;
    spec.size = number(node, "size", base.size, 2, 200);
    spec.bold = flag(node, "bold", base.bold);
    spec.italic = flag(node, "italic", base.italic);
    if (auto c = color(node, "color")) spec.color = *c;
    spec.align = align(node, base.align);
    if (std::string font = string(node, "font"); !font.empty()) spec.font = font;
    // Only the look is passed on. Words left over from the base would otherwise show up in front
    // of the node's own.
    spec.runs.clear();
    return spec;
  }

  // "runs" takes precedence over "text". A node with neither still gets one run, with empty words.
  FlowPtr text(const json &node, const TextSpec &base) const {
    auto spec = std::make_shared<TextSpec>(inherit(node, base));
    auto runs = node.find("runs");
    if (runs != node.end() && !runs->is_null()) {
      if (!runs->is_array()) fail("\"runs\" must be a list.");
      for (const json &run : *runs) {
        if (!run.is_object()) fail("Every run must be an object.");
        Run out{clean(string(run, "text")), {}, {}, {}, {}};
        // The look is set on a run only if the run has the key, so "not given" stays distinct from
        // an explicit false.
        if (run.contains("bold")) out.bold = flag(run, "bold", false);
        if (run.contains("italic")) out.italic = flag(run, "italic", false);
        if (run.contains("size")) out.size = number(run, "size", spec->size, 2, 200);
        out.color = color(run, "color");
        spec->runs.push_back(std::move(out));
      }
    } else {
      spec->runs.push_back(Run{clean(string(node, "text")), {}, {}, {}, {}});
    }
    auto flow = std::make_shared<Text>(spec);
    flow->keep_together = flag(node, "keepTogether", false);
    return flow;
  }

  /** A cell given as bare text or a number: the row's look, as a text node with only "text". */
  static FlowPtr plain_text(const json &value, const TextSpec &base) {
    auto spec = std::make_shared<TextSpec>(base);
    spec->runs.clear();
    // A number prints as JSON writes it, so 12.50 shows as 12.5, and null makes an empty cell that
    // still takes its column.
    std::string text = value.is_string() ? value.get_ref<const std::string &>() : value.is_null() ? "" : value.dump();
    spec->runs.push_back(Run{clean(text), {}, {}, {}, {}});
    return std::make_shared<Text>(spec);
  }

  std::shared_ptr<BoxStyle> box(const json &node) const {
    auto style = std::make_shared<BoxStyle>();
    style->border = number(node, "border", 0, 0, 20);
    // The border colour keeps the default of BoxStyle if none is given, whereas a missing fill
    // stays unset and paints nothing.
    if (auto c = color(node, "borderColor")) style->border_color = *c;
    style->fill = color(node, "fill");
    sides(node, "padding", style->padding);
    style->gap = number(node, "gap", 0, 0, 400);
    style->min_height = number(node, "minHeight", 0, 0, 2000);
    return style;
  }

  // The base must already include the look of the node itself, because each child inherits
  // straight from it. This is where a level of nesting is counted.
  std::vector<FlowPtr> children(const json &node, const TextSpec &base, int depth) const {
    std::vector<FlowPtr> out;
    for (const json &child : array(node, "children")) out.push_back(read(child, base, depth + 1));
    return out;
  }

  // The text look is not stored in the block; it is merged here and handed to the children. The
  // columns of a row come here directly, without read_node, so they need no "type".
  std::shared_ptr<Block> block(const json &node, const TextSpec &base, int depth) const {
    TextSpec inner = inherit(node, base);
    auto flow = std::make_shared<Block>(box(node), children(node, inner, depth));
    flow->keep_together = flag(node, "keepTogether", false);
    return flow;
  }

  // Places cells from left to right, each starting where the one before ended. With three columns,
  // a cell of colspan 2 and a plain one land in columns 0 and 2, and a further cell is an error. A
  // row with fewer cells is accepted and leaves the columns on the right without content.
  RowPtr table_row(const json &row, const TextSpec &base, const double padding[4], std::size_t columns,
                   int depth) const {
    const json *cells = &row;
    std::optional<Color> fill;
    TextSpec row_base = base;
    if (row.is_object()) {
      cells = &array(row, "cells");
      fill = color(row, "fill");
      row_base = inherit(row, base);
    } else if (!row.is_array()) {
      fail("A table row must be a list of cells or an object with \"cells\".");
    }
    std::vector<Cell> out;
    int column = 0;
    for (const json &cell : *cells) {
      auto style = std::make_shared<BoxStyle>();
      // Each cell starts from the table's padding, and its own "padding" replaces all four sides.
      std::copy(padding, padding + 4, style->padding);
      std::vector<FlowPtr> content;
      int colspan = 1;
      if (cell.is_string() || cell.is_number() || cell.is_null()) {
        content.push_back(plain_text(cell, row_base));
      } else if (cell.is_object()) {
        // A fraction is cut off, so 2.9 spans two columns. The range is checked before the cast,
        // which keeps the value well inside an int.
        colspan = static_cast<int>(number(cell, "colspan", 1, 1, 1000));
        style->fill = color(cell, "fill");
        sides(cell, "padding", style->padding);
        if (cell.contains("children")) {
          content = children(cell, inherit(cell, row_base), depth);
        } else {
          // Without children the cell object is itself read as a text node, so "text", "runs" and
          // "keepTogether" work directly on it.
          content.push_back(this->text(cell, row_base));
        }
      } else {
        fail("A table cell must be text or an object.");
      }
      // Tested before the cell is stored, so in a finished row each span ends within the table's
      // columns.
      if (static_cast<std::size_t>(column) + static_cast<std::size_t>(colspan) > columns) {
        fail("A table row has more cells than the table has columns.");
      }
      out.push_back(Cell{column, colspan, std::make_shared<Block>(style, std::move(content))});
      column += colspan;
    }
    return std::make_shared<TableRow>(std::move(out), fill);
  }

  FlowPtr table(const json &node, const TextSpec &base, int depth) const {
    auto style = std::make_shared<TableStyle>();
    // The widths are shares, not lengths: 1, 1, 2 in a table 400 wide give 100, 100 and 200.
    for (const json &weight : array(node, "columns")) {
      if (!weight.is_number() || !(weight.get<double>() > 0) || !std::isfinite(weight.get<double>())) {
        fail("Table column widths must be positive numbers.");
      }
      style->weights.push_back(weight.get<double>());
    }
    // Together with the test for positive weights this gives the shares a total above zero to be
    // divided by.
    if (style->weights.empty()) fail("A table needs at least one column.");
    style->rule = number(node, "rule", 0.5, 0, 10);
    if (auto c = color(node, "ruleColor")) style->rule_color = *c;
    double padding[4] = {2, 2.5, 2, 2.5};
    sides(node, "padding", padding);
    // Header and body rows start from the same look, so a bold header has to say so in its own
    // rows.
    TextSpec cells = inherit(node, base);
    std::vector<RowPtr> header, body;
    for (const json &row : array(node, "header")) {
      header.push_back(table_row(row, cells, padding, style->weights.size(), depth));
    }
    for (const json &row : array(node, "rows")) {
      body.push_back(table_row(row, cells, padding, style->weights.size(), depth));
    }
    return std::make_shared<Table>(style, std::move(header), std::move(body));
  }

  // Reads "keepWithNext" in one place, so that it works for every type of node.
  FlowPtr read(const json &node, const TextSpec &base, int depth) const {
    FlowPtr flow = read_node(node, base, depth);
    if (node.is_object() && flag(node, "keepWithNext", false)) {
      // FlowPtr gives read-only access. The cast is allowed because read_node has just created the
      // object as non-const, and nothing has measured or placed it yet.
      std::const_pointer_cast<Flowable>(flow)->keep_with_next = true;
    }
    return flow;
  }

  FlowPtr read_node(const json &node, const TextSpec &base, int depth) const {
    // Tested before anything in the node is read, so the recursion stops at the first node that is
    // too deep.
    if (depth > kMaxDepth) fail("The layout is nested too deeply.");
    if (!node.is_object()) fail("Every layout node must be an object.");
    std::string type = string(node, "type");
    if (type == "text") return text(node, base);
    if (type == "block") return block(node, base, depth);
    if (type == "table") {
      auto flow = table(node, base, depth);
      return flow;
    }
    if (type == "row") {
      std::vector<double> weights;
      std::vector<BlockPtr> columns;
      TextSpec inner = inherit(node, base);
      for (const json &column : array(node, "columns")) {
        if (!column.is_object()) fail("Every row column must be an object.");
        weights.push_back(number(column, "width", 1, 0.001, 1e6));
        // The column counts as a level of its own, and its children as one more, so a row uses up
        // two levels of kMaxDepth.
        columns.push_back(block(column, inner, depth + 1));
      }
      auto flow = std::make_shared<Row>(std::move(weights), std::move(columns), number(node, "gap", 0, 0, 400));
      // Rows stay whole unless the document says otherwise, the opposite of the default for text
      // and blocks.
      flow->keep_together = flag(node, "keepTogether", true);
      return flow;
    }
    if (type == "image") {
      std::string src = string(node, "src");
      auto found = images_.find(src);
      if (found == images_.end()) fail("The image \"" + src + "\" is not in the document.");
      std::optional<double> width, height;
      // The test for the key must come first: indexing a const object with a missing key is
      // undefined behaviour. Leaving the value unset lets ImageBox work out that side from the
      // proportions.
      if (node.contains("width") && !node["width"].is_null()) width = number(node, "width", 0, 0.1, 5000);
      if (node.contains("height") && !node["height"].is_null()) height = number(node, "height", 0, 0.1, 5000);
      return std::make_shared<ImageBox>(found->second, width, height, align(node, Align::Left));
    }
    if (type == "qr") {
      std::vector<std::string> modules;
      for (const json &row : array(node, "modules")) {
        if (!row.is_string()) fail("QR modules must be rows of 0 and 1.");
        modules.push_back(row.get<std::string>());
      }
      // A second pass, because the side of the square is the number of rows, known only once all
      // are collected: 21 rows must have 21 characters each.
      for (const std::string &row : modules) {
        if (row.size() != modules.size() || row.find_first_not_of("01") != std::string::npos) {
          fail("QR modules must be a square of 0 and 1.");
        }
      }
      return std::make_shared<QrCode>(std::move(modules), number(node, "size", 60, 1, 2000), align(node, Align::Left));
    }
    if (type == "tick") {
      // Three states: true is a tick, false a cross, and a missing or null value leaves the box
      // empty.
      std::optional<bool> value;
      if (node.contains("value") && !node["value"].is_null()) value = flag(node, "value", false);
      // Without a size the tick is 2 larger than the surrounding text, so text of size 9 gives a
      // tick of 11.
      return std::make_shared<Tick>(value, number(node, "size", base.size + 2, 2, 200), align(node, Align::Left),
                                    flag(node, "box", true));
    }
    if (type == "space") return std::make_shared<Spacer>(number(node, "height", 0, 0, 5000));
    if (type == "pageBreak") return std::make_shared<PageBreak>();
    fail("Unknown layout node \"" + type + "\".");
  }

 private:
  // Shared pointers, so the image boxes keep their pictures after the reader is gone; it is local
  // to parse_document.
  std::map<std::string, std::shared_ptr<Image>> images_;
};

}  // namespace

Document parse_document(const std::string &text) {
  // The last argument turns off the parser's own exceptions. Bad syntax gives a discarded value
  // instead, which the next line reports as a RenderError like the other failures.
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) fail("The layout document is not a JSON object.");
  Document document;
  document.title = clean(string(root, "title"));
  document.author = clean(string(root, "author"));
  document.subject = clean(string(root, "subject"));
  Reader reader(root);
  // The look that all page content inherits from. Only font and size can be set for the whole
  // document; the rest keeps the defaults of TextSpec.
  TextSpec base;
  base.font = string(root, "font");
  base.size = number(root, "size", 9, 2, 200);
  document.font = base.font;
  auto watermark = root.find("watermark");
  if (watermark != root.end() && !watermark->is_null()) {
    if (!watermark->is_object()) fail("\"watermark\" must be an object.");
    Watermark out;
    // One line: a break would stack the words across the page.
    out.text = clean(string(*watermark, "text"));
    std::replace(out.text.begin(), out.text.end(), '\n', ' ');
    if (out.text.find_first_not_of(' ') == std::string::npos) fail("The watermark has no text.");
    // The limit counts bytes, not characters, so an accented letter in UTF-8 uses two or more of
    // the 200.
    if (out.text.size() > 200) fail("The watermark text is too long.");
    if (auto c = color(*watermark, "color")) out.color = *c;
    out.opacity = number(*watermark, "opacity", 0.15, 0, 1);
    document.watermark = out;
  }
  const json &sequences = array(root, "sequences");
  if (sequences.empty()) fail("The layout document has no pages.");
  for (const json &node : sequences) {
    if (!node.is_object()) fail("Every page sequence must be an object.");
    Sequence sequence;
    sequence.font = base.font;
    // On a page sequence "size" names the paper, not the text size it means on other nodes.
    // Without it, or with A4, the default measures of Sequence stay.
    std::string size = string(node, "size");
    if (size == "A5") {
      // A5 in points, 148 by 210 mm at 72 points to the inch.
      sequence.width = 419.528;
      sequence.height = 595.276;
    } else if (!size.empty() && size != "A4") {
      fail("The page size must be A4 or A5.");
    }
    std::string orientation = string(node, "orientation");
    if (orientation == "landscape") {
      // Done after the paper is chosen and before the margins are checked, so the margins are
      // compared with the page as turned.
      std::swap(sequence.width, sequence.height);
    } else if (!orientation.empty() && orientation != "portrait") {
      fail("The orientation must be portrait or landscape.");
    }
    sides(node, "margin", sequence.margin);
    // At least 72 points, one inch, must remain in each direction. On upright A5 the top and
    // bottom margins may therefore add up to 523.276 at most.
    if (sequence.margin[0] + sequence.margin[2] > sequence.height - 72 ||
        sequence.margin[1] + sequence.margin[3] > sequence.width - 72) {
      fail("The page margins leave no room.");
    }
    sequence.gap = number(node, "gap", 6, 0, 400);
    auto footer = node.find("footer");
    if (footer != node.end() && footer->is_object()) {
      Footer out;
      out.left = clean(string(*footer, "left"));
      out.center = clean(string(*footer, "center"));
      out.right = clean(string(*footer, "right"));
      out.size = number(*footer, "size", 7, 2, 40);
      sequence.footer = out;
    }
    for (const json &child : array(node, "content")) sequence.content.push_back(reader.read(child, base, 0));
    document.sequences.push_back(std::move(sequence));
  }
  return document;
}

}  // namespace kelvanor::render
