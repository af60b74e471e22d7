// The layout model: flowables that measure themselves at a width, split
// between rows or lines to fit a page, and paint themselves on cairo.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvanor::render {

/** Bad input: the message goes back to the caller. */
struct RenderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Color {
  double r = 0, g = 0, b = 0;
};

enum class Align { Left, Center, Right };

/** One stretch of text with its own look. */
struct Run {
  std::string text;
  std::optional<bool> bold, italic;
  std::optional<double> size;
  std::optional<Color> color;
};

struct TextLayout;

struct TextSpec {
  std::string font;
  double size = 9;
  bool bold = false, italic = false;
  Color color;
  Align align = Align::Left;
  std::vector<Run> runs;  // the text is their concatenation
  /** The engine's layout for the last width asked, valid while the engine's cache keeps it. A copy starts empty. */
  struct Memo {
    const TextLayout *layout = nullptr;
    double width = -1;
    unsigned generation = 0;
    Memo() = default;
    Memo(const Memo &) {}
    Memo &operator=(const Memo &other) {
      if (this != &other) layout = nullptr;  // the TextSpec now holds other text
      return *this;
    }
  };
  mutable Memo memo;
};

struct Line {
  double top, bottom, baseline, x;
  int start, length;  // byte range in the text
};

/** A measured Pango layout, shared by every flowable with the same text, look and width. */
struct TextLayout {
  PangoLayout *layout = nullptr;
  std::string text;
  std::vector<Line> lines;
  bool colored_runs = false;
  TextLayout() = default;
  TextLayout(const TextLayout &) = delete;
  TextLayout &operator=(const TextLayout &) = delete;
  ~TextLayout();
};

struct Image {
  cairo_surface_t *surface = nullptr;
  int width = 0, height = 0;
  Image() = default;
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;
  ~Image();
};

/** Decodes PNG, JPEG or WebP bytes; throws RenderError for anything it cannot read. */
std::shared_ptr<Image> decode_image(const std::string &id, const std::string &bytes);

/** Measures text once per (width, look, text) and keeps the result while the process lives. */
class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  const TextLayout &text(const TextSpec &spec, double width);
  /** Glyphs no installed font could draw, counted over every layout measured. */
  int unknown_glyphs() const { return unknown_glyphs_; }
  /** Height of an empty page body of the sequence being laid out. */
  double body_height = 0;

 private:
  const TextLayout &lookup(const TextSpec &spec, double width);
  PangoFontMap *font_map_;
  PangoContext *context_;
  std::unordered_map<std::string, std::unique_ptr<TextLayout>> cache_;
  unsigned generation_;  // new on every cache clear, so a spec never keeps a freed layout
  int unknown_glyphs_ = 0;
};

class Flowable;
using FlowPtr = std::shared_ptr<const Flowable>;
using Split = std::optional<std::pair<FlowPtr, FlowPtr>>;

class Flowable {
 public:
  virtual ~Flowable() = default;
  /** Height when laid out at this width (cached per width). */
  double height(Engine &engine, double width) const;
  /** A first part no taller than `avail` and the rest; nullopt when no first part fits. */
  virtual Split split(Engine &, double /*width*/, double /*avail*/) const { return std::nullopt; }
  virtual void paint(Engine &engine, cairo_t *cr, double x, double y, double width) const = 0;
  /** The text this piece shows, for tests and checks. */
  virtual void collect_text(Engine &engine, double width, std::string &out) const = 0;
  virtual bool page_break() const { return false; }

  bool keep_together = false;
  /** Moves to the next page rather than end a page without the start of what follows (headings). */
  bool keep_with_next = false;

 protected:
  virtual double measure(Engine &engine, double width) const = 0;

 private:
  mutable double cached_width_ = -1, cached_height_ = 0;
};

class Text : public Flowable {
 public:
  Text(std::shared_ptr<const TextSpec> spec, int first = 0, int last = -1)
      : spec_(std::move(spec)), first_(first), last_(last) {}
  Split split(Engine &, double width, double avail) const override;
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double width, std::string &out) const override;

 protected:
  double measure(Engine &, double width) const override;

 private:
  std::pair<int, int> range(const TextLayout &layout) const;
  std::shared_ptr<const TextSpec> spec_;
  int first_, last_;
};

struct BoxStyle {
  double border = 0;
  Color border_color;
  std::optional<Color> fill;
  double padding[4] = {0, 0, 0, 0};  // top, right, bottom, left
  double gap = 0;                    // between children
  double min_height = 0;
};

/** A vertical stack of children with an optional border, fill and padding. */
class Block : public Flowable {
 public:
  Block(std::shared_ptr<const BoxStyle> style, std::vector<FlowPtr> children)
      : style_(std::move(style)), children_(std::move(children)) {}
  Split split(Engine &, double width, double avail) const override;
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double width, std::string &out) const override;
  std::shared_ptr<Block> with_children(std::vector<FlowPtr> children) const;
  /** Paints stretched to `height` (columns of a row share the row's height). */
  void paint_sized(Engine &, cairo_t *, double x, double y, double width, double height) const;
  const std::vector<FlowPtr> &children() const { return children_; }

 protected:
  double measure(Engine &, double width) const override;

 private:
  double inner_width(double width) const { return width - style_->padding[1] - style_->padding[3]; }
  std::shared_ptr<const BoxStyle> style_;
  std::vector<FlowPtr> children_;
};
using BlockPtr = std::shared_ptr<const Block>;

/** Columns side by side; each column is a block, widths by weight. */
class Row : public Flowable {
 public:
  Row(std::vector<double> weights, std::vector<BlockPtr> columns, double gap)
      : weights_(std::move(weights)), columns_(std::move(columns)), gap_(gap) {}
  Split split(Engine &, double width, double avail) const override;
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double width, std::string &out) const override;

 protected:
  double measure(Engine &, double width) const override;

 private:
  std::vector<double> widths(double width) const;
  std::vector<double> weights_;
  std::vector<BlockPtr> columns_;
  double gap_;
};

struct TableStyle {
  std::vector<double> weights;
  double rule = 0.5;
  Color rule_color;
};

struct Cell {
  int column = 0, colspan = 1;
  BlockPtr content;
};

/** One table row; its height is cached per width. */
class TableRow {
 public:
  TableRow(std::vector<Cell> cells, std::optional<Color> fill) : cells_(std::move(cells)), fill_(fill) {}
  double height(Engine &engine, const std::vector<double> &columns) const;
  const std::vector<Cell> &cells() const { return cells_; }
  const std::optional<Color> &fill() const { return fill_; }
  std::string text(Engine &engine, const std::vector<double> &columns) const;

 private:
  std::vector<Cell> cells_;
  std::optional<Color> fill_;
  mutable double cached_total_ = -1, cached_height_ = 0;
};
using RowPtr = std::shared_ptr<const TableRow>;

/** Header rows repeat on every page; a body row moves whole unless it is taller than a page. */
class Table : public Flowable {
 public:
  Table(std::shared_ptr<const TableStyle> style, std::vector<RowPtr> header, std::vector<RowPtr> body)
      : style_(std::move(style)), header_(std::move(header)), body_(std::move(body)) {}
  Split split(Engine &, double width, double avail) const override;
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double width, std::string &out) const override;
  const std::vector<RowPtr> &header() const { return header_; }
  const std::vector<RowPtr> &body() const { return body_; }

 protected:
  double measure(Engine &, double width) const override;

 private:
  std::vector<double> columns(double width) const;
  std::shared_ptr<const TableStyle> style_;
  std::vector<RowPtr> header_, body_;
};

class ImageBox : public Flowable {
 public:
  ImageBox(std::shared_ptr<Image> image, std::optional<double> width, std::optional<double> height, Align align)
      : image_(std::move(image)), width_(width), height_(height), align_(align) {}
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double, std::string &) const override {}

 protected:
  double measure(Engine &, double width) const override;

 private:
  std::pair<double, double> size(double width) const;
  std::shared_ptr<Image> image_;
  std::optional<double> width_, height_;
  Align align_;
};

/** A QR symbol from its module matrix ('1' dark), drawn as squares. */
class QrCode : public Flowable {
 public:
  QrCode(std::vector<std::string> modules, double size, Align align)
      : modules_(std::move(modules)), size_(size), align_(align) {}
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double, std::string &) const override {}

 protected:
  double measure(Engine &, double) const override { return size_; }

 private:
  std::vector<std::string> modules_;
  double size_;
  Align align_;
};

/** A tick box: ✓ for true, ✗ for false, empty when unanswered. */
class Tick : public Flowable {
 public:
  Tick(std::optional<bool> value, double size, Align align, bool box);
  void paint(Engine &, cairo_t *, double x, double y, double width) const override;
  void collect_text(Engine &, double width, std::string &out) const override;

 protected:
  double measure(Engine &, double) const override { return size_; }

 private:
  std::optional<bool> value_;
  double size_;
  Align align_;
  bool box_;
  std::shared_ptr<TextSpec> glyph_;
};

class Spacer : public Flowable {
 public:
  explicit Spacer(double height) : height_(height) {}
  void paint(Engine &, cairo_t *, double, double, double) const override {}
  void collect_text(Engine &, double, std::string &) const override {}

 protected:
  double measure(Engine &, double) const override { return height_; }

 private:
  double height_;
};

class PageBreak : public Flowable {
 public:
  void paint(Engine &, cairo_t *, double, double, double) const override {}
  void collect_text(Engine &, double, std::string &) const override {}
  bool page_break() const override { return true; }

 protected:
  double measure(Engine &, double) const override { return 0; }
};

struct Footer {
  std::string left, center, right;  // "{page}" and "{pages}" are filled in
  double size = 7;
  Color color{0.25, 0.25, 0.25};
};

struct Sequence {
  double width = 595.276, height = 841.89;  // points; A4 portrait
  double margin[4] = {28, 28, 36, 28};      // top, right, bottom, left
  double gap = 6;                           // between top-level pieces
  std::optional<Footer> footer;
  std::string font;
  std::vector<FlowPtr> content;
};

/** Text drawn large and faint across every page, corner to corner, over the content. */
struct Watermark {
  std::string text;
  Color color{0.75, 0.1, 0.1};
  double opacity = 0.15;
};

struct Document {
  std::string title, author, subject;
  std::string font;
  std::optional<Watermark> watermark;
  std::vector<Sequence> sequences;
};

/** Builds the document from its JSON form; throws RenderError for bad input. */
Document parse_document(const std::string &json);

struct Placed {
  FlowPtr flow;
  double x, y, width;
};

struct Page {
  const Sequence *sequence;
  std::vector<Placed> items;
};

/** Lays every page out before any is painted, so the footers know the page count. */
std::vector<Page> paginate(const Document &document, Engine &engine);

/** Paints the pages into PDF bytes; equal input gives equal bytes. */
std::string paint_pdf(const Document &document, const std::vector<Page> &pages, Engine &engine);

/** parse, paginate, paint. */
std::string render_pdf(const std::string &json, Engine &engine);

/** Loads the fonts with a small document, so that a waiting worker's first job does not. */
void warm_up(Engine &engine);

}  // namespace kelvanor::render
