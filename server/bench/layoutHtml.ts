// The PDF benchmark's reference: a layout document written out as plain HTML
// and CSS (the same text, tables, rules, images and page sizes), for Chromium
// to print in the same run.
import type {Cell, Column, LayoutDocument, LayoutNode, Run, Sequence, TableRow, TextLook} from '../src/pdf/forms/layout.ts';

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function look(node: TextLook): string {
  let css = '';
  if (node.size) css += `font-size:${node.size}pt;`;
  if (node.bold !== undefined) css += `font-weight:${node.bold ? 'bold' : 'normal'};`;
  if (node.italic !== undefined) css += `font-style:${node.italic ? 'italic' : 'normal'};`;
  if (node.color) css += `color:${node.color};`;
  if (node.align) css += `text-align:${node.align};`;
  return css;
}

function sides(value: number | number[] | undefined): string {
  if (value === undefined) return '0';
  return (Array.isArray(value) ? value : [value]).map((side) => `${side}pt`).join(' ');
}

const runs = (list: Run[] | undefined, text: string | undefined) =>
  list ? list.map((run) => `<span style="${look(run)}">${escape(run.text)}</span>`).join('') : escape(text ?? '');

function box(node: {border?: number; borderColor?: string; fill?: string; padding?: number | number[]; minHeight?: number}): string {
  let css = `padding:${sides(node.padding)};`;
  if (node.border) css += `border:${node.border}pt solid ${node.borderColor ?? '#000'};`;
  if (node.fill) css += `background:${node.fill};`;
  if (node.minHeight) css += `min-height:${node.minHeight}pt;`;
  return css;
}

function cell(value: Cell, images: Record<string, string>): string {
  if (typeof value === 'string') return `<td>${escape(value)}</td>`;
  const span = value.colspan ? ` colspan="${value.colspan}"` : '';
  const inner = value.children ? value.children.map((child) => node(child, images)).join('') : runs(value.runs, value.text);
  return `<td${span} style="${look(value)}${value.fill ? `background:${value.fill};` : ''}">${inner}</td>`;
}

function row(value: TableRow, images: Record<string, string>): string {
  const cells = Array.isArray(value) ? value : value.cells;
  const style = Array.isArray(value) ? '' : `${look(value)}${value.fill ? `background:${value.fill};` : ''}`;
  return `<tr style="${style}">${cells.map((c) => cell(c, images)).join('')}</tr>`;
}

function column(value: Column, images: Record<string, string>): string {
  return `<div style="flex:${value.width ?? 1};${box(value)}${look(value)}">${value.children.map((c) => node(c, images)).join('')}</div>`;
}

function node(value: LayoutNode, images: Record<string, string>): string {
  switch (value.type) {
    case 'text':
      return `<div style="${look(value)}">${runs(value.runs, value.text)}</div>`;
    case 'block':
      return `<div style="${box(value)}${look(value)}">${value.children.map((c) => node(c, images)).join('')}</div>`;
    case 'row':
      return `<div style="display:flex;gap:${value.gap ?? 0}pt;${look(value)}">${value.columns.map((c) => column(c, images)).join('')}</div>`;
    case 'table': {
      const total = value.columns.reduce((sum, weight) => sum + weight, 0);
      const cols = value.columns.map((weight) => `<col style="width:${(100 * weight) / total}%">`).join('');
      const header = (value.header ?? []).map((r) => row(r, images)).join('');
      return `<table style="${look(value)}"><colgroup>${cols}</colgroup><thead>${header}</thead><tbody>${value.rows.map((r) => row(r, images)).join('')}</tbody></table>`;
    }
    case 'image': {
      const data = images[value.src];
      if (!data) return '';
      const size = `${value.width ? `max-width:${value.width}pt;` : ''}${value.height ? `max-height:${value.height}pt;` : ''}`;
      return `<div style="text-align:${value.align ?? 'left'}"><img style="${size}" src="data:image/png;base64,${data}"></div>`;
    }
    case 'qr':
      return `<div style="width:${value.size}pt;height:${value.size}pt;background:#000"></div>`;
    case 'tick':
      return `<span style="display:inline-block;width:${value.size ?? 9}pt;height:${value.size ?? 9}pt;${value.box ? 'border:0.5pt solid #000;' : ''}">${value.value === null ? '' : value.value ? '\u2713' : '\u2717'}</span>`;
    case 'space':
      return `<div style="height:${value.height}pt"></div>`;
    case 'pageBreak':
      return '<div style="break-after:page"></div>';
  }
}

function sequence(value: Sequence, index: number, images: Record<string, string>): string {
  const gap = value.gap ?? 6;
  return `<section class="s${index}" style="display:flex;flex-direction:column;gap:${gap}pt">${value.content.map((c) => node(c, images)).join('')}</section>`;
}

/** The whole document as one HTML page, one named CSS page per sequence. */
export function layoutHtml(document: LayoutDocument): string {
  const images = document.images ?? {};
  const pages = document.sequences
    .map((value, i) => {
      const size = `${value.size ?? 'A4'} ${value.orientation ?? 'portrait'}`;
      return `@page p${i} { size: ${size}; margin: ${sides(value.margin ?? [28, 28, 36, 28])}; }
section.s${i} { page: p${i}; break-before: page; }`;
    })
    .join('\n');
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escape(document.title ?? '')}</title><style>
body { margin: 0; font-family: ${document.font ?? 'Liberation Sans, DejaVu Sans'}; font-size: ${document.size ?? 9}pt; }
table { width: 100%; border-collapse: collapse; }
td { border: 0.5pt solid #000; padding: 2pt; vertical-align: top; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
${pages}
</style></head><body>${document.sequences.map((value, i) => sequence(value, i, images)).join('')}</body></html>`;
}
