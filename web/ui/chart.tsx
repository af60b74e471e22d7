import {createContext, useContext, useId, type ComponentProps, type ReactNode} from 'react';
import {ResponsiveContainer} from 'recharts';
import {cn} from './cn.ts';

export type ChartConfig = Record<string, {label?: ReactNode} & ({color?: string; theme?: never} | {color?: never; theme: {light: string; dark: string}})>;

const ChartContext = createContext<{config: ChartConfig} | null>(null);

export function useChart(): {config: ChartConfig} {
  const context = useContext(ChartContext);
  if (!context) throw new Error('useChart must be used within a <ChartContainer />');
  return context;
}

/** One "--color-<key>" custom property per series, for the light theme and under ".dark". */
export function chartStyleText(id: string, config: ChartConfig): string {
  const rules = (theme: 'light' | 'dark') =>
    Object.entries(config)
      .map(([key, item]) => [key, item.theme ? item.theme[theme] : item.color] as const)
      .filter(([, color]) => Boolean(color))
      .map(([key, color]) => `  --color-${key}: ${color};`)
      .join('\n');
  return `[data-chart="${id}"] {\n${rules('light')}\n}\n.dark [data-chart="${id}"] {\n${rules('dark')}\n}`;
}

/**
 * The box a chart draws in: it names each series' colour as a custom property and sizes the
 * chart to itself. This module pulls in the charting library, so only lazily loaded chart
 * modules import it.
 */
export function ChartContainer({config, className, children, id, ...props}: ComponentProps<'div'> & {config: ChartConfig; children: ReactNode}) {
  const generated = useId();
  const chartId = `chart-${(id ?? generated).replace(/:/g, '')}`;
  return (
    <ChartContext.Provider value={{config}}>
      <div data-slot="chart" data-chart={chartId} className={cn('flex aspect-video justify-center text-xs', className)} {...props}>
        <style>{chartStyleText(chartId, config)}</style>
        <ResponsiveContainer width="100%" height="100%">
          {children}
        </ResponsiveContainer>
      </div>
    </ChartContext.Provider>
  );
}

interface TooltipItem {
  name?: string | number;
  value?: unknown;
  dataKey?: string | number | ((row: unknown) => unknown);
  color?: string;
  payload?: Record<string, unknown>;
}

export interface ChartTooltipPanelProps {
  active?: boolean;
  payload?: readonly TooltipItem[];
  label?: ReactNode;
  labelFormatter?: (label: ReactNode, payload: readonly TooltipItem[]) => ReactNode;
  formatter?: (value: unknown, name: string, item: TooltipItem, index: number, payload: Record<string, unknown> | undefined) => ReactNode;
  indicator?: 'dot' | 'line';
  hideLabel?: boolean;
  hideIndicator?: boolean;
  nameKey?: string;
  labelKey?: string;
  className?: string;
}

/** The small box a chart shows for the hovered point: its label and one row per series. */
export function ChartTooltipPanel({
  active,
  payload,
  label,
  labelFormatter,
  formatter,
  indicator = 'dot',
  hideLabel = false,
  hideIndicator = false,
  nameKey,
  labelKey,
  className,
}: ChartTooltipPanelProps) {
  const {config} = useChart();
  if (!active || !payload?.length) return null;
  const first = payload[0]!;
  const labelSource = labelKey ? first.payload?.[labelKey] : label;
  const shownLabel = labelFormatter ? labelFormatter(labelSource as ReactNode, payload) : (labelSource as ReactNode);
  return (
    <div className={cn('grid min-w-32 gap-1 rounded-lg border bg-background/85 px-2.5 py-1.5 text-xs shadow-xl backdrop-blur', className)}>
      {hideLabel || shownLabel === undefined || shownLabel === null ? null : <div className="font-medium">{shownLabel}</div>}
      {payload.map((item, index) => {
        const key = String((nameKey ? item.payload?.[nameKey] : undefined) ?? item.dataKey ?? item.name ?? 'value');
        const series = config[key];
        if (formatter) return <div key={key}>{formatter(item.value, String(item.name ?? key), item, index, item.payload)}</div>;
        return (
          <div key={key} className="flex items-center gap-2">
            {hideIndicator ? null : (
              <span
                aria-hidden
                className={cn('shrink-0 rounded-[2px]', indicator === 'dot' ? 'size-2.5' : 'h-3 w-1')}
                style={{background: item.color ?? `var(--color-${key})`}}
              />
            )}
            <span className="flex-1 text-muted-foreground">{series?.label ?? item.name}</span>
            <span className="font-mono font-medium tabular-nums">
              {typeof item.value === 'number' ? item.value.toLocaleString('en-GB') : String(item.value ?? '')}
            </span>
          </div>
        );
      })}
    </div>
  );
}
