// Measuring, splitting and pagination of the layout model.
#include <algorithm>
#include <numeric>

#include "layout.h"

namespace kelvanor::render {

namespace {

// Shares out the width in proportion to the weights: 1, 1, 2 over 400 give 100, 100, 200. A total
// of zero gives zero widths instead of a division by zero.
std::vector<double> spread(const std::vector<double> &weights, double width) {
  double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  std::vector<double> out;
  out.reserve(weights.size());
  for (double weight : weights) out.push_back(total > 0 ? width * weight / total : 0);
  return out;
}

// Adds up the columns a cell covers, stopping at the last one. With columns of 100, 100 and 200, a
// cell at column 1 with colspan 2 is 300 wide.
double span_width(const std::vector<double> &columns, const Cell &cell) {
  double width = 0;
  for (int i = cell.column; i < cell.column + cell.colspan && i < static_cast<int>(columns.size()); ++i) {
    width += columns[static_cast<std::size_t>(i)];
  }
  return width;
}

// The left edge of a column relative to the table, which is the sum of the columns before it: 0
// for the first one.
double offset_of(const std::vector<double> &columns, int column) {
  double x = 0;
  for (int i = 0; i < column && i < static_cast<int>(columns.size()); ++i) x += columns[static_cast<std::size_t>(i)];
  return x;
}

}  // namespace

// Remembers the result for the last width asked for. Splitting, placing and painting ask for the
// same heights over and over, at each level of nesting. Content must therefore not change once it
// has been measured, or the old height would be returned.
double Flowable::height(Engine &engine, double width) const {
  if (cached_width_ != width) {
    cached_height_ = measure(engine, width);
    // Set after measuring, so that if measure throws, the old width and height still belong
    // together.
    cached_width_ = width;
  }
  return cached_height_;
}

// --- Block ---------------------------------------------------------------------

double Block::measure(Engine &engine, double width) const {
  double inner = inner_width(width);
  double height = style_->padding[0] + style_->padding[2];
  for (std::size_t i = 0; i < children_.size(); ++i) {
    // The gap lies between children only: three children have two gaps.
    if (i > 0) height += style_->gap;
    height += children_[i]->height(engine, inner);
  }
  // The minimum height covers the whole box, padding included.
  return std::max(height, style_->min_height);
}

// Makes a part of a split block. The style is shared, so each part has the full padding, border,
// fill and minimum height. An empty list gives a blank box that holds a column's or cell's place
// in one half of a split row.
std::shared_ptr<Block> Block::with_children(std::vector<FlowPtr> children) const {
  auto copy = std::make_shared<Block>(style_, std::move(children));
  copy->keep_together = keep_together;
  return copy;
}

// Takes children while they fit, then cuts at the first that does not. With 100 available, padding
// of 5 above and below, a gap of 10 and children of 40 and 60, the first brings the used height to
// 50. The second would need 120 in all, so it is offered the remaining 40 to split itself.
Split Block::split(Engine &engine, double width, double avail) const {
  double inner = inner_width(width);
  // Top and bottom padding are both counted at once, because the first part is closed with its own
  // bottom padding.
  double used = style_->padding[0] + style_->padding[2];
  for (std::size_t i = 0; i < children_.size(); ++i) {
    double gap = i > 0 ? style_->gap : 0;
    const FlowPtr &child = children_[i];
    double h = child->height(engine, inner);
    if (used + gap + h <= avail) {
      used += gap + h;
      continue;
    }
    std::vector<FlowPtr> head(children_.begin(), children_.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<FlowPtr> tail;
    // A child marked to stay together is still split if it is taller than a whole page, since no
    // page could take it in one piece. This relies on paginate having set body_height.
    bool may_split = !child->keep_together || h > engine.body_height;
    if (auto parts = may_split ? child->split(engine, inner, avail - used - gap) : std::nullopt) {
      head.push_back(parts->first);
      tail.push_back(parts->second);
    } else {
      tail.push_back(child);
    }
    // Nothing could be placed, not even part of the first child. Refusing the split leaves the
    // caller to move the whole block.
    if (head.empty()) return std::nullopt;
    // Later children all go to the second part, even a small one that would fit, to keep the
    // order.
    tail.insert(tail.end(), children_.begin() + static_cast<std::ptrdiff_t>(i) + 1, children_.end());
    return std::make_pair(with_children(std::move(head)), with_children(std::move(tail)));
  }
  // Every child fits or there are none, so there is no place to cut.
  return std::nullopt;
}

void Block::paint(Engine &engine, cairo_t *cr, double x, double y, double width) const {
  paint_sized(engine, cr, x, y, width, height(engine, width));
}

// The height comes from the caller, because a column or cell is painted as tall as its whole row.
// Fill and border use that height, while the children stay stacked from the top.
void Block::paint_sized(Engine &engine, cairo_t *cr, double x, double y, double width, double height) const {
  if (style_->fill) {
    cairo_set_source_rgb(cr, style_->fill->r, style_->fill->g, style_->fill->b);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
  }
  double inner = inner_width(width);
  double cy = y + style_->padding[0];
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (i > 0) cy += style_->gap;
    children_[i]->paint(engine, cr, x + style_->padding[3], cy, inner);
    cy += children_[i]->height(engine, inner);
  }
  if (style_->border > 0) {
    // A stroke is centred on its path, so the path is moved in by half the line. A border of 2 on
    // a box at x = 10 runs along 11 and covers 10 to 12, inside the box. It is drawn last, on top
    // of fill and content.
    double half = style_->border / 2;
    cairo_set_source_rgb(cr, style_->border_color.r, style_->border_color.g, style_->border_color.b);
    cairo_set_line_width(cr, style_->border);
    cairo_rectangle(cr, x + half, y + half, width - style_->border, height - style_->border);
    cairo_stroke(cr);
  }
}

void Block::collect_text(Engine &engine, double width, std::string &out) const {
  for (const FlowPtr &child : children_) child->collect_text(engine, inner_width(width), out);
}

// --- Row -----------------------------------------------------------------------

std::vector<double> Row::widths(double width) const {
  // The size is unsigned, so subtracting one from an empty row would wrap round to a huge number.
  // Three columns with a gap of 10 in a width of 320 share 300.
  double gaps = gap_ * static_cast<double>(columns_.empty() ? 0 : columns_.size() - 1);
  return spread(weights_, width - gaps);
}

double Row::measure(Engine &engine, double width) const {
  auto w = widths(width);
  double height = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) height = std::max(height, columns_[i]->height(engine, w[i]));
  return height;
}

// Splits every column at the same height. It is asked only when the row is taller than avail;
// otherwise the second part would consist of empty columns.
Split Row::split(Engine &engine, double width, double avail) const {
  auto w = widths(width);
  std::vector<BlockPtr> head, tail;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i]->height(engine, w[i]) <= avail) {
      head.push_back(columns_[i]);
      // A finished column leaves an empty one in the second part, so that the weights still match
      // and the other columns keep their place.
      tail.push_back(columns_[i]->with_children({}));
      continue;
    }
    auto parts = columns_[i]->split(engine, w[i], avail);
    // One column that cannot be split keeps the whole row together, unlike a table row, whose
    // cells may move on one by one.
    if (!parts) return std::nullopt;
    head.push_back(std::static_pointer_cast<const Block>(parts->first));
    tail.push_back(std::static_pointer_cast<const Block>(parts->second));
  }
  return std::make_pair(std::make_shared<Row>(weights_, std::move(head), gap_),
                        std::make_shared<Row>(weights_, std::move(tail), gap_));
}

void Row::paint(Engine &engine, cairo_t *cr, double x, double y, double width) const {
  auto w = widths(width);
  // All columns are painted at the height of the tallest, so their fills and borders end on one
  // line.
  double h = this->height(engine, width);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    columns_[i]->paint_sized(engine, cr, x, y, w[i], h);
    x += w[i] + gap_;
  }
}

void Row::collect_text(Engine &engine, double width, std::string &out) const {
  auto w = widths(width);
  for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i]->collect_text(engine, w[i], out);
}

// --- Table ---------------------------------------------------------------------

double TableRow::height(Engine &engine, const std::vector<double> &columns) const {
  // The total stands in for the separate widths as the cache key. That works because a row stays
  // with the same weights, also after a table split, so equal totals mean equal columns.
  double total = std::accumulate(columns.begin(), columns.end(), 0.0);
  if (cached_total_ != total) {
    cached_height_ = 0;
    for (const Cell &cell : cells_) {
      cached_height_ = std::max(cached_height_, cell.content->height(engine, span_width(columns, cell)));
    }
    cached_total_ = total;
  }
  return cached_height_;
}

std::string TableRow::text(Engine &engine, const std::vector<double> &columns) const {
  std::string out;
  for (const Cell &cell : cells_) cell.content->collect_text(engine, span_width(columns, cell), out);
  return out;
}

std::vector<double> Table::columns(double width) const { return spread(style_->weights, width); }

double Table::measure(Engine &engine, double width) const {
  auto cols = columns(width);
  double height = 0;
  for (const RowPtr &row : header_) height += row->height(engine, cols);
  for (const RowPtr &row : body_) height += row->height(engine, cols);
  return height;
}

// Cuts between rows where possible, and both parts carry the header. Only if no body row fits
// under the header is the first row itself considered for splitting.
Split Table::split(Engine &engine, double width, double avail) const {
  auto cols = columns(width);
  double used = 0;
  // The header comes first in each part, so its height is taken off the space before any body row
  // is counted.
  for (const RowPtr &row : header_) used += row->height(engine, cols);
  std::size_t fitted = 0;
  while (fitted < body_.size() && used + body_[fitted]->height(engine, cols) <= avail) {
    used += body_[fitted]->height(engine, cols);
    ++fitted;
  }
  // Every body row fits, or there are none, so there is nothing to carry over.
  if (fitted == body_.size()) return std::nullopt;
  // A lone last row never opens a page: it takes the row before it along.
  if (fitted >= 2 && body_.size() - fitted == 1) --fitted;
  auto rest = [&](std::size_t from) {
    return std::vector<RowPtr>(body_.begin() + static_cast<std::ptrdiff_t>(from), body_.end());
  };
  if (fitted > 0) {
    return std::make_pair(
        std::make_shared<Table>(
            style_, header_, std::vector<RowPtr>(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(fitted))),
        std::make_shared<Table>(style_, header_, rest(fitted)));
  }
  // Nothing fits: only a row taller than a whole page is split, between its lines.
  const RowPtr &row = body_[0];
  // No body row was added on this path, so used is still just the height of the header.
  double header_height = used;
  // The row would fit on a fresh page below the header, so it is not cut; the caller can move the
  // table there.
  if (header_height + row->height(engine, cols) <= engine.body_height) return std::nullopt;
  std::vector<Cell> head, tail;
  bool any = false;
  for (const Cell &cell : row->cells()) {
    double w = span_width(cols, cell);
    if (cell.content->height(engine, w) <= avail - header_height) {
      head.push_back(cell);
      tail.push_back(Cell{cell.column, cell.colspan, cell.content->with_children({})});
      continue;
    }
    auto parts = cell.content->split(engine, w, avail - header_height);
    if (!parts) {
      // This cell has no place to cut in the space left, so its content moves on whole and a blank
      // cell keeps its columns here.
      head.push_back(Cell{cell.column, cell.colspan, cell.content->with_children({})});
      tail.push_back(cell);
      continue;
    }
    any = true;
    head.push_back(Cell{cell.column, cell.colspan, std::static_pointer_cast<const Block>(parts->first)});
    tail.push_back(Cell{cell.column, cell.colspan, std::static_pointer_cast<const Block>(parts->second)});
  }
  // No cell was really divided, so a split would gain no progress inside the row.
  if (!any) return std::nullopt;
  auto tail_rows = rest(1);
  // The remainder of the cut row goes in front of the untouched rows and keeps the row's fill, so
  // both halves look alike.
  tail_rows.insert(tail_rows.begin(), std::make_shared<TableRow>(std::move(tail), row->fill()));
  return std::make_pair(
      std::make_shared<Table>(style_, header_,
                              std::vector<RowPtr>{std::make_shared<TableRow>(std::move(head), row->fill())}),
      std::make_shared<Table>(style_, header_, std::move(tail_rows)));
}

void Table::paint(Engine &engine, cairo_t *cr, double x, double y, double width) const {
  auto cols = columns(width);
  std::vector<const TableRow *> rows;
  for (const RowPtr &row : header_) rows.push_back(row.get());
  for (const RowPtr &row : body_) rows.push_back(row.get());
  double cy = y;
  // Fills and contents first, then every rule as one path: a line per row and per cell edge.
  for (const TableRow *row : rows) {
    double h = row->height(engine, cols);
    if (row->fill()) {
      cairo_set_source_rgb(cr, row->fill()->r, row->fill()->g, row->fill()->b);
      cairo_rectangle(cr, x, cy, width, h);
      cairo_fill(cr);
    }
    for (const Cell &cell : row->cells()) {
      // A cell's fill runs the full height of its row, however short its own content.
      cell.content->paint_sized(engine, cr, x + offset_of(cols, cell.column), cy, span_width(cols, cell), h);
    }
    cy += h;
  }
  // A rule of 0 means a table without lines; fills and contents are already painted by now.
  if (style_->rule <= 0) return;
  cairo_set_source_rgb(cr, style_->rule_color.r, style_->rule_color.g, style_->rule_color.b);
  cairo_set_line_width(cr, style_->rule);
  // One path for the table: a line per row boundary, and each column edge as one line down
  // the rows it runs through unbroken (a schedule's edges would otherwise be a line per cell).
  struct Edge {
    double x, top, bottom;
  };
  // open holds the edges that reach down to the top of the current row, next those that run
  // through it.
  std::vector<Edge> open, next;
  auto vertical = [cr](const Edge &edge) {
    cairo_move_to(cr, edge.x, edge.top);
    cairo_line_to(cr, edge.x, edge.bottom);
  };
  // Starts again from the top with the same additions as in the first pass, so the lines fall
  // exactly on the row boundaries.
  cy = y;
  for (const TableRow *row : rows) {
    double h = row->height(engine, cols);
    cairo_move_to(cr, x, cy);
    cairo_line_to(cr, x + width, cy);
    next.clear();
    // Carries an edge through the current row: one that ends at this row's top is lengthened,
    // otherwise a new one begins. An edge at x = 100 through rows 0 to 20 and 20 to 40 becomes a
    // single line from 0 to 40.
    auto extend = [&](double edge) {
      for (const Edge &seen : next) {
        if (seen.x == edge) return;
      }
      // Exact comparison is enough here. If rounding made two positions differ, the old line would
      // end where the new one starts, and no gap would show.
      auto found = std::find_if(open.begin(), open.end(), [&](const Edge &e) { return e.x == edge && e.bottom == cy; });
      if (found != open.end()) {
        next.push_back(Edge{edge, found->top, cy + h});
        open.erase(found);
      } else {
        next.push_back(Edge{edge, cy, cy + h});
      }
    };
    // The left side of the table is added by itself, as each cell adds just its right edge, which
    // is also the left edge of its neighbour.
    extend(x);
    for (const Cell &cell : row->cells()) extend(x + offset_of(cols, cell.column) + span_width(cols, cell));
    for (const Edge &edge : open) vertical(edge);  // edges this row does not continue
    // The edges of this row become the ones the next row may continue; the old list is cleared
    // before it is used again.
    open.swap(next);
    cy += h;
  }
  // The edges still open are those that reach the foot of the table. The closing line follows,
  // then one stroke draws the whole path.
  for (const Edge &edge : open) vertical(edge);
  cairo_move_to(cr, x, cy);
  cairo_line_to(cr, x + width, cy);
  cairo_stroke(cr);
}

// Each part of a split table has the header, so its words are collected once per part.
void Table::collect_text(Engine &engine, double width, std::string &out) const {
  auto cols = columns(width);
  for (const RowPtr &row : header_) out += row->text(engine, cols);
  for (const RowPtr &row : body_) out += row->text(engine, cols);
}

// --- Images, QR symbols, ticks -------------------------------------------------------

std::pair<double, double> ImageBox::size(double width) const {
  // Width over height. The fallback of 1 avoids a division by zero for a picture without height.
  double aspect = image_->height > 0 ? static_cast<double>(image_->width) / image_->height : 1;
  double w, h;
  if (width_ && height_) {
    // Fit inside the box, keeping the proportions.
    w = std::min(*width_, *height_ * aspect);
    h = w / aspect;
  } else if (width_) {
    w = *width_;
    h = w / aspect;
  } else if (height_) {
    h = *height_;
    w = h * aspect;
  } else {
    w = static_cast<double>(image_->width) * 0.75;  // pixels at 96 dpi
    h = w / aspect;
  }
  // Scales down to the space available, also when the document asked for a larger size; a smaller
  // picture is not enlarged.
  if (w > width) {
    w = width;
    h = w / aspect;
  }
  return {w, h};
}

double ImageBox::measure(Engine &, double width) const {
  // With both sides given, the full box is reserved even if the picture is lower. A picture of 400
  // by 200 in a box of 100 by 100 is drawn 50 high, but takes up 100.
  if (width_ && height_) return *height_;
  return size(width).second;
}

void ImageBox::paint(Engine &, cairo_t *cr, double x, double y, double width) const {
  auto [w, h] = size(width);
  double left = align_ == Align::Center ? x + (width - w) / 2 : align_ == Align::Right ? x + width - w : x;
  cairo_save(cr);
  cairo_translate(cr, left, y);
  // From here on one unit is one picture pixel, which is why the rectangle below uses the pixel
  // size. The save and restore around it keep the scaling away from later drawing.
  cairo_scale(cr, w / image_->width, h / image_->height);
  cairo_set_source_surface(cr, image_->surface, 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, 0, 0, image_->width, image_->height);
  cairo_fill(cr);
  cairo_restore(cr);
}

void QrCode::paint(Engine &, cairo_t *cr, double x, double y, double width) const {
  if (modules_.empty()) return;
  double n = static_cast<double>(modules_.size());
  // The symbol fills its full size, with no margin added: 21 modules at size 60 are about 2.86
  // each.
  double cell = size_ / n;
  double left = align_ == Align::Center ? x + (width - size_) / 2 : align_ == Align::Right ? x + width - size_ : x;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (std::size_t r = 0; r < modules_.size(); ++r) {
    const std::string &row = modules_[r];
    // One rectangle per run of dark modules.
    for (std::size_t c = 0; c < row.size();) {
      if (row[c] != '1') {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < row.size() && row[end] == '1') ++end;
      // For a row 0110111 this adds two rectangles, one at column 1 of width 2 and one at column 4
      // of width 3. They gather in one path, filled once at the end.
      cairo_rectangle(cr, left + static_cast<double>(c) * cell, y + static_cast<double>(r) * cell,
                      static_cast<double>(end - c) * cell, cell);
      c = end;
    }
  }
  cairo_fill(cr);
}

Tick::Tick(std::optional<bool> value, double size, Align align, bool box)
    : value_(value), size_(size), align_(align), box_(box), glyph_(std::make_shared<TextSpec>()) {
  // The mark takes 80 percent of the box, so a tick of size 10 uses a glyph of size 8.
  glyph_->size = size * 0.8;
  glyph_->align = Align::Center;
  if (value_) glyph_->runs.push_back(Run{*value_ ? "\u2713" : "\u2717", {}, {}, {}, {}});
}

void Tick::paint(Engine &engine, cairo_t *cr, double x, double y, double width) const {
  double left = align_ == Align::Center ? x + (width - size_) / 2 : align_ == Align::Right ? x + width - size_ : x;
  if (box_) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.5);
    // Moved in by a quarter, half the line width, so that the outline stays within the square.
    cairo_rectangle(cr, left + 0.25, y + 0.25, size_ - 0.5, size_ - 0.5);
    cairo_stroke(cr);
  }
  if (!value_) return;
  Text glyph(glyph_);
  // Measured with the box as its width, then centred by the height left over: a glyph 9 high in a
  // box of 11 starts 1 below the top.
  double h = glyph.height(engine, size_);
  glyph.paint(engine, cr, left, y + (size_ - h) / 2, size_);
}

void Tick::collect_text(Engine &, double, std::string &out) const {
  // Each mark ends its own line in the collected text, and an unset tick adds nothing.
  if (value_) out += *value_ ? "\u2713\n" : "\u2717\n";
}

// --- Pagination --------------------------------------------------------------------

std::vector<Page> paginate(const Document &document, Engine &engine) {
  std::vector<Page> pages;
  for (const Sequence &sequence : document.sequences) {
    double width = sequence.width - sequence.margin[1] - sequence.margin[3];
    double top = sequence.margin[0];
    double bottom = sequence.height - sequence.margin[2];
    // Must be set before anything is split, because blocks and tables compare against it to find
    // pieces too tall for any page. It changes with the paper and margins of each sequence.
    engine.body_height = bottom - top;
    std::vector<FlowPtr> queue(sequence.content.rbegin(), sequence.content.rend());  // a stack: next at the back
    // Each sequence begins on a page of its own. The page points to the sequence inside the
    // document, so the document must outlive the pages.
    pages.push_back(Page{&sequence, {}});
    double y = top;
    auto new_page = [&] {
      pages.push_back(Page{&sequence, {}});
      y = top;
    };
    while (!queue.empty()) {
      FlowPtr flow = queue.back();
      queue.pop_back();
      if (flow->page_break()) {
        // A break on a page that is still empty does nothing, so several in a row do not leave
        // blank pages.
        if (!pages.back().items.empty()) new_page();
        continue;
      }
      bool empty = pages.back().items.empty();
      double gap = empty ? 0 : sequence.gap;
      double h = flow->height(engine, width);
      // On an empty page the rule is skipped. Moving the piece again would gain nothing and would
      // repeat without end.
      if (flow->keep_with_next && !empty && !queue.empty() && y + gap + h <= bottom) {
        // The next piece must start on this page too: whole, or its first part.
        const FlowPtr &next = queue.back();
        // The space left after this piece and the gap that follows it. With the foot at 800, y at
        // 700, gaps of 6 and a height of 30, it is 58.
        double room = bottom - (y + gap + h + sequence.gap);
        bool starts =
            !next->page_break() && (next->height(engine, width) <= room ||
                                    ((!next->keep_together || next->height(engine, width) > engine.body_height) &&
                                     room > 0 && next->split(engine, width, room)));
        if (!starts) {
          queue.push_back(flow);
          new_page();
          continue;
        }
      }
      if (y + gap + h <= bottom) {
        pages.back().items.push_back(Placed{flow, sequence.margin[3], y + gap, width});
        y += gap + h;
        continue;
      }
      // Keeping together cannot be honoured for a piece taller than the page, so it may be split
      // after all.
      bool over_tall = h > engine.body_height;
      if (!flow->keep_together || over_tall) {
        if (auto parts = flow->split(engine, width, bottom - y - gap)) {
          pages.back().items.push_back(Placed{parts->first, sequence.margin[3], y + gap, width});
          // The remainder goes back on the stack and is treated on the next page like any other
          // piece, so it may be split again.
          queue.push_back(parts->second);
          new_page();
          continue;
        }
      }
      // Another try on a fresh page. It happens once per piece at most, because that page is then
      // empty and the branch is not taken.
      if (!empty) {
        queue.push_back(flow);
        new_page();
        continue;
      }
      // Taller than a page and nothing to split it at: it goes on its own page, cut at the foot.
      pages.back().items.push_back(Placed{flow, sequence.margin[3], y, width});
      new_page();
    }
    // Removes the blank page left when the last piece or break had just opened a new one. The page
    // before must belong to the same sequence, so a sequence without content keeps its single
    // page.
    if (pages.back().items.empty() && pages.size() > 1 && pages[pages.size() - 2].sequence == &sequence) {
      pages.pop_back();
    }
  }
  return pages;
}

}  // namespace kelvanor::render
