// Painting the laid-out pages into a PDF held in memory.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "layout.h"

namespace kelvanor::render {

namespace {

cairo_status_t append(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string fill_numbers(std::string text, int page, int pages) {
  auto replace = [&](const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace("{page}", std::to_string(page));
  replace("{pages}", std::to_string(pages));
  return text;
}

void paint_footer(Engine &engine, cairo_t *cr, const Sequence &sequence, int page, int pages) {
  const Footer &footer = *sequence.footer;
  double width = sequence.width - sequence.margin[1] - sequence.margin[3];
  double y = sequence.height - sequence.margin[2] + 8;
  const std::pair<const std::string *, Align> parts[] = {{&footer.left, Align::Left},
                                                         {&footer.center, Align::Center},
                                                         {&footer.right, Align::Right}};
  for (const auto &[text, align] : parts) {
    if (text->empty()) continue;
    auto spec = std::make_shared<TextSpec>();
    spec->font = sequence.font;
    spec->size = footer.size;
    spec->color = footer.color;
    spec->align = align;
    spec->runs.push_back(Run{fill_numbers(*text, page, pages), {}, {}, {}, {}});
    Text(spec).paint(engine, cr, sequence.margin[3], y, width);
  }
}

/**
 * The watermark across the page, rising from bottom left and centred.
 * It is real text, so a reader that extracts the page's text finds it too.
 */
constexpr double kSteepest = 40 * 3.14159265358979323846 / 180;

void paint_watermark(cairo_t *cr, const Watermark &watermark, const std::string &font, double width, double height) {
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *description = pango_font_description_from_string("Sans Bold");
  pango_font_description_set_family(description, font.empty() ? "Liberation Sans, DejaVu Sans" : font.c_str());
  pango_font_description_set_absolute_size(description, 100 * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, watermark.text.c_str(), static_cast<int>(watermark.text.size()));
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_extents(layout, &ink, &logical);
  double text_width = pango_units_to_double(logical.width);
  double text_height = pango_units_to_double(logical.height);
  // The rising diagonal, but never steeper than 40 degrees: text readers (pdftotext, screen
  // readers, search) treat steeper text as vertical and take it apart letter by letter.
  double angle = std::min(std::atan2(height, width), kSteepest);
  double c = std::cos(angle);
  double s = std::sin(angle);
  double diagonal = std::hypot(width, height);
  // As wide as 70 % of the diagonal, but always whole inside the page.
  double scale = 1;
  if (text_width > 0 && text_height > 0) {
    scale = std::min({0.7 * diagonal / text_width, 0.85 * width / (text_width * c + text_height * s),
                      0.85 * height / (text_width * s + text_height * c)});
  }
  cairo_save(cr);
  cairo_translate(cr, width / 2, height / 2);
  cairo_rotate(cr, -angle);
  cairo_scale(cr, scale, scale);
  cairo_move_to(cr, -text_width / 2, -text_height / 2);
  pango_cairo_update_layout(cr, layout);
  cairo_set_source_rgba(cr, watermark.color.r, watermark.color.g, watermark.color.b, watermark.opacity);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

}  // namespace

std::string paint_pdf(const Document &document, const std::vector<Page> &pages, Engine &engine) {
  std::string out;
  double first_width = pages.empty() ? 595.276 : pages.front().sequence->width;
  double first_height = pages.empty() ? 841.89 : pages.front().sequence->height;
  cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(append, &out, first_width, first_height);
  // A fixed date: equal input gives equal bytes.
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2000-01-01T00:00:00Z");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Kelvanor");
  if (!document.title.empty()) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document.title.c_str());
  }
  if (!document.author.empty()) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, document.author.c_str());
  }
  if (!document.subject.empty()) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_SUBJECT, document.subject.c_str());
  }
  cairo_t *cr = cairo_create(surface);
  int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    const Page &page = pages[static_cast<std::size_t>(i)];
    cairo_pdf_surface_set_size(surface, page.sequence->width, page.sequence->height);
    // Paper white under everything. cairo checks each drawing against the page's drawn region
    // before writing it; a page already covered keeps that check constant instead of growing
    // with every text drawn.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Placed &placed : page.items) placed.flow->paint(engine, cr, placed.x, placed.y, placed.width);
    if (page.sequence->footer) paint_footer(engine, cr, *page.sequence, i + 1, count);
    if (document.watermark) {
      paint_watermark(cr, *document.watermark, document.font, page.sequence->width, page.sequence->height);
    }
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
  return out;
}

std::string render_pdf(const std::string &json, Engine &engine) {
  Document document = parse_document(json);
  auto pages = paginate(document, engine);
  return paint_pdf(document, pages, engine);
}

void warm_up(Engine &engine) {
  // Fontconfig's set-up and the first loads of the faces (regular, bold, italic and the fallback
  // for the symbols) cost more than a whole warm document: a worker pays them before its first
  // job. The layouts stay in the cache like any others.
  static const char *const kSample = R"({"sequences": [{"footer": {"center": "1 / 1"}, "content": [
    {"type": "text", "runs": [{"text": "Kelvanor 0123456789 "}, {"text": "Bold ", "bold": true},
                              {"text": "Italic ", "italic": true}, {"text": "\u2713 \u2717 \u03a9 \u00b2 \u0394"}]},
    {"type": "table", "columns": [1, 1], "header": [["A", "B"]], "rows": [[{"text": "1", "bold": true}, "2"]]},
    {"type": "tick", "value": true, "box": true}]}]})";
  try {
    render_pdf(kSample, engine);
  } catch (const std::exception &) {
    // A real job reports whatever went wrong here.
  }
}

}  // namespace kelvanor::render
