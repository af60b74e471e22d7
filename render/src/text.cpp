// Text measurement with Pango, cached by width, look and text: schedules
// repeat the same values hundreds of times.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "layout.h"

namespace kelvanor::render {

namespace {

// Used when a spec names no font; Pango tries the families in the order given.
constexpr const char *kDefaultFont = "Liberation Sans, DejaVu Sans";
// Counts layouts, not bytes. lookup empties the whole cache once it holds this many.
constexpr std::size_t kCacheLimit = 50000;

// Generations are unique across engines: a spec never takes another engine's layout.
unsigned next_generation() {
  static unsigned counter = 0;
  return ++counter;
}

// Pango colours take 16 bits a channel: 0.5 becomes 32768, while 1.2 is first clamped to 1 and
// becomes 65535.
guint16 channel(double value) { return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535)); }

// As printf's "%.3f|", without its locale and stream set-up: keys are built for every text.
void append_key(std::string &key, double value) {
  char buffer[64];
  // One byte is held back for the bar: 12.5 gives "12.500|". Widths that agree to three decimals
  // share a layout.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 3);
  if (error != std::errc()) end = buffer;
  *end++ = '|';
  key.append(buffer, end);
}

}  // namespace

TextLayout::~TextLayout() {
  if (layout) g_object_unref(layout);
}

Engine::Engine()
    : font_map_(pango_cairo_font_map_new()),
      context_(pango_font_map_create_context(font_map_)),
      generation_(next_generation()) {
  // At 72 dots per inch a point is one unit, so line positions come out in points.
  pango_cairo_context_set_resolution(context_, 72);
  // Unhinted metrics: positions must not depend on a device resolution.
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
}

Engine::~Engine() {
  // The layouts go before the context and font map they were made from.
  cache_.clear();
  g_object_unref(context_);
  g_object_unref(font_map_);
}

// The reference lasts until a later call finds the cache full and empties it, so finish with one
// layout before asking for another.
const TextLayout &Engine::text(const TextSpec &spec, double width) {
  // A piece of text is measured, split and painted at one width: its TextSpec remembers the layout.
  TextSpec::Memo &memo = spec.memo;
  // A stale memo may point to a freed layout, so the generation is compared before the pointer is
  // followed. It differs once the cache has been emptied or when another engine asks.
  if (memo.layout && memo.width == width && memo.generation == generation_) return *memo.layout;
  const TextLayout &layout = lookup(spec, width);
  memo.layout = &layout;
  memo.width = width;
  // Read after lookup, which may have emptied the cache and moved to a new generation.
  memo.generation = generation_;
  return layout;
}

const TextLayout &Engine::lookup(const TextSpec &spec, double width) {
  std::string key;
  key.reserve(64);
  append_key(key, width);
  append_key(key, spec.size);
  key += spec.font;
  // With width 200, size 9, no font and bold set, the key so far is "200.000|9.000||b".
  key += spec.bold ? "|b" : "|";
  key += spec.italic ? "i" : "";
  key += static_cast<char>('0' + static_cast<int>(spec.align));
  append_key(key, spec.color.r);
  append_key(key, spec.color.g);
  append_key(key, spec.color.b);
  for (const Run &run : spec.runs) {
    // The two separators keep run boundaries in the key: "ab" + "c" and "a" + "bc" are different
    // layouts. An unset override adds nothing, so a run that inherits its weight differs from one
    // that sets it to normal.
    key += '\x1f';
    if (run.bold) key += *run.bold ? 'B' : 'N';
    if (run.italic) key += *run.italic ? 'I' : 'U';
    if (run.size) append_key(key, *run.size);
    if (run.color) {
      append_key(key, run.color->r);
      append_key(key, run.color->g);
      append_key(key, run.color->b);
    }
    key += '\x1e';
    key += run.text;
  }
  if (auto found = cache_.find(key); found != cache_.end()) return *found->second;
  if (cache_.size() >= kCacheLimit) {
    cache_.clear();
    // Specs still hold pointers into the emptied cache; the new generation makes text() ignore
    // them.
    generation_ = next_generation();
  }

  auto entry = std::make_unique<TextLayout>();
  PangoLayout *layout = pango_layout_new(context_);
  entry->layout = layout;
  PangoFontDescription *font = pango_font_description_new();
  pango_font_description_set_family(font, spec.font.empty() ? kDefaultFont : spec.font.c_str());
  pango_font_description_set_absolute_size(font, spec.size * PANGO_SCALE);
  pango_font_description_set_weight(font, spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // Pango counts in 1/1024 units, so 200 becomes 204800. The floor of 1 matters because Pango
  // takes a negative width as "do not wrap".
  pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, spec.align == Align::Center  ? PANGO_ALIGN_CENTER
                                     : spec.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);

  PangoAttrList *attrs = pango_attr_list_new();
  for (const Run &run : spec.runs) {
    // Attributes cover byte ranges, end excluded: a run of 5 bytes after one of 3 covers 3 to 8.
    auto start = static_cast<guint>(entry->text.size());
    entry->text += run.text;
    auto end = static_cast<guint>(entry->text.size());
    auto add = [&](PangoAttribute *attr) {
      attr->start_index = start;
      attr->end_index = end;
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(attrs, attr);
    };
    if (run.bold) add(pango_attr_weight_new(*run.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
    if (run.italic) add(pango_attr_style_new(*run.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL));
    if (run.size) add(pango_attr_size_new_absolute(static_cast<int>(*run.size * PANGO_SCALE)));
    // The spec's own colour is not an attribute: paint sets it as the cairo source, and a run's
    // colour overrides it there.
    if (run.color) {
      add(pango_attr_foreground_new(channel(run.color->r), channel(run.color->g), channel(run.color->b)));
      entry->colored_runs = true;
    }
  }
  pango_layout_set_text(layout, entry->text.data(), static_cast<int>(entry->text.size()));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);

  // Added when a layout is built, so a cache hit does not count the same glyphs again.
  unknown_glyphs_ += pango_layout_get_unknown_glyphs_count(layout);
  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  // Even an empty text has one line, so the body can run before the first test.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    PangoLayoutLine *line = pango_layout_iter_get_line_readonly(iter);
    entry->lines.push_back(Line{pango_units_to_double(logical.y), pango_units_to_double(logical.y + logical.height),
                                pango_units_to_double(pango_layout_iter_get_baseline(iter)),
                                pango_units_to_double(logical.x), line->start_index, line->length});
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);

  // Moving the unique_ptr into the cache leaves the layout where it is on the heap, so this
  // reference stays good.
  const TextLayout &result = *entry;
  cache_.emplace(std::move(key), std::move(entry));
  return result;
}

// A negative last_ means up to the end. Both bounds are clamped to the layout: first_ 7 in a
// layout of 5 lines gives {5, 5}, an empty range.
std::pair<int, int> Text::range(const TextLayout &layout) const {
  int count = static_cast<int>(layout.lines.size());
  int last = last_ < 0 ? count : std::min(last_, count);
  return {std::min(first_, last), last};
}

double Text::measure(Engine &engine, double width) const {
  const TextLayout &layout = engine.text(*spec_, width);
  auto [first, last] = range(layout);
  if (first >= last) return 0;
  return layout.lines[last - 1].bottom - layout.lines[first].top;
}

Split Text::split(Engine &engine, double width, double avail) const {
  const TextLayout &layout = engine.text(*spec_, width);
  auto [first, last] = range(layout);
  int cut = first;
  while (cut < last && layout.lines[cut].bottom - layout.lines[first].top <= avail) ++cut;
  // No split when not even the first line fits, nor when all of them do.
  if (cut == first || cut == last) return std::nullopt;
  // Neither part is a lone line: a last line takes the one before it to the next page, and
  // a paragraph that could leave only its first line behind moves whole.
  if (last - cut == 1 && cut - first >= 3) --cut;
  if (cut - first < 2) return std::nullopt;
  // Both parts share the spec and hold line numbers of the layout at this width; at another width
  // the numbers would mean other text.
  return std::make_pair(std::make_shared<Text>(spec_, first, cut), std::make_shared<Text>(spec_, cut, last));
}

void Text::paint(Engine &engine, cairo_t *cr, double x, double y, double width) const {
  const TextLayout &layout = engine.text(*spec_, width);
  auto [first, last] = range(layout);
  if (first >= last) return;
  cairo_set_source_rgb(cr, spec_->color.r, spec_->color.g, spec_->color.b);
  // Line positions count from the top of the whole layout. For a part whose first line has top 96
  // and baseline 105, y = 50 puts that baseline at 59.
  double top = layout.lines[first].top;
  for (int i = first; i < last; ++i) {
    const Line &line = layout.lines[i];
    // An empty line draws nothing, but its height still counts, as the next line has its own
    // position.
    if (line.length == 0) continue;
    cairo_move_to(cr, x + line.x, y + line.baseline - top);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout.layout, i));
  }
}

void Text::collect_text(Engine &engine, double width, std::string &out) const {
  const TextLayout &layout = engine.text(*spec_, width);
  auto [first, last] = range(layout);
  if (first >= last) return;
  auto start = static_cast<std::size_t>(layout.lines[first].start);
  // Copying one byte range keeps the newlines of the source and adds none where Pango wrapped a
  // line.
  auto end =
      static_cast<std::size_t>(layout.lines[last - 1].start) + static_cast<std::size_t>(layout.lines[last - 1].length);
  out.append(layout.text, start, end - start);
  out += '\n';
}

}  // namespace kelvanor::render
