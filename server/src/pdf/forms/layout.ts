/** The layout document the renderer reads (render/README.md describes each node). */
export type Align = 'left' | 'center' | 'right';

export interface TextLook {
  size?: number;
  bold?: boolean;
  italic?: boolean;
  color?: string;
  align?: Align;
  font?: string;
}

export interface Run extends Omit<TextLook, 'align' | 'font'> {
  text: string;
}

export type LayoutNode =
  | ({type: 'text'; text?: string; runs?: Run[]; keepTogether?: boolean} & TextLook)
  | ({type: 'block'; children: LayoutNode[]} & BoxLook & TextLook)
  | ({type: 'row'; gap?: number; columns: Column[]; keepTogether?: boolean} & TextLook)
  | ({type: 'table'; columns: number[]; header?: TableRow[]; rows: TableRow[]; rule?: number; ruleColor?: string; padding?: number | number[]} & TextLook)
  | {type: 'image'; src: string; width?: number; height?: number; align?: Align}
  | {type: 'qr'; modules: string[]; size: number; align?: Align}
  | {type: 'tick'; value: boolean | null; size?: number; align?: Align; box?: boolean}
  | {type: 'space'; height: number}
  | {type: 'pageBreak'};

export interface BoxLook {
  border?: number;
  borderColor?: string;
  fill?: string;
  padding?: number | number[];
  gap?: number;
  minHeight?: number;
  keepTogether?: boolean;
}

export type Column = {width?: number; children: LayoutNode[]} & BoxLook & TextLook;

export type Cell = string | ({text?: string; runs?: Run[]; children?: LayoutNode[]; colspan?: number; fill?: string; padding?: number | number[]} & TextLook);
export type TableRow = Cell[] | ({cells: Cell[]; fill?: string} & TextLook);

export interface Footer {
  left?: string;
  center?: string;
  right?: string;
  size?: number;
}

export interface Sequence {
  size?: 'A4' | 'A5';
  orientation?: 'portrait' | 'landscape';
  margin?: number | number[];
  gap?: number;
  footer?: Footer;
  content: LayoutNode[];
}

export interface LayoutDocument {
  title?: string;
  author?: string;
  subject?: string;
  font?: string;
  size?: number;
  images?: Record<string, string>;
  sequences: Sequence[];
}
