import {document, imageData, isObject, objectAt, show} from './common.ts';
import type {LayoutDocument, LayoutNode, TableRow} from './layout.ts';

export interface LabelRequest {
  type: 'EICR' | 'EIC';
  serialNumber: string;
  schedules: unknown[];
}

function device(...parts: string[]): string {
  return parts.filter(Boolean).join(' ');
}

/** A4 sheets of circuit labels: a section per board, a label per circuit. */
export function circuitLabelForm(request: LabelRequest, clientLogo: Buffer | null): LayoutDocument {
  const images: Record<string, string> = {};
  const logo = imageData(images, 'client-logo', clientLogo);
  const content: LayoutNode[] = [];
  request.schedules.filter(isObject).forEach((schedule, index) => {
    const board = objectAt(schedule, 'part11a', 'distributionBoardDetails');
    const name = show(board.designation) || `Board ${index + 1}`;
    const location = show(board.location);
    const header: LayoutNode[] = [{type: 'text', text: `${name}${location ? ` · ${location}` : ''}`, bold: true, size: 12}];
    if (logo) header.unshift({type: 'image', src: logo, height: 30, width: 120});
    content.push({type: 'block', gap: 3, keepTogether: true, keepWithNext: true, children: header});
    const circuits = Array.isArray(schedule.circuitDetails) ? schedule.circuitDetails.filter(isObject) : [];
    const labels: LayoutNode[] = circuits.map((circuit) => {
      const opd = objectAt(circuit, 'opdDetails');
      const rcd = objectAt(circuit, 'rcdDetails');
      const lines: LayoutNode[] = [
        {type: 'text', runs: [{text: `${show(circuit.circuitNumber)}  `, bold: true, size: 11}, {text: show(circuit.description)}], size: 9},
      ];
      const opdText = device(
        show(opd.bsEn) && `BS EN ${show(opd.bsEn)}`,
        show(opd.type) && `Type ${show(opd.type)}`,
        show(opd.ratingA) && `${show(opd.ratingA)} A`,
      );
      if (opdText) lines.push({type: 'text', text: `OPD: ${opdText}`, size: 7.5});
      const rcdText = device(show(rcd.type) && `Type ${show(rcd.type)}`, show(rcd.operatingCurrentMa) && `IΔn ${show(rcd.operatingCurrentMa)} mA`);
      if (rcdText) lines.push({type: 'text', text: `RCD: ${rcdText}`, size: 7.5});
      return {type: 'block', children: lines, gap: 1};
    });
    const rows: TableRow[] = [];
    for (let i = 0; i < labels.length; i += 3) {
      rows.push([0, 1, 2].map((j) => (labels[i + j] ? {children: [labels[i + j]!], padding: 5} : '')));
    }
    content.push(
      rows.length ? {type: 'table', columns: [1, 1, 1], rule: 0.75, ruleColor: '#555555', rows} : {type: 'text', text: 'No circuits on this board.', size: 9},
    );
  });
  if (!content.length) content.push({type: 'text', text: 'There are no boards to label.'});
  return document(`Circuit labels ${request.serialNumber}`, images, [
    {footer: {left: request.serialNumber ? `${request.type} ${request.serialNumber}` : request.type, right: 'Page {page} of {pages}'}, content},
  ]);
}
