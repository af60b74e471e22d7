import {createContext, useContext, useId, type ComponentProps, type ReactNode} from 'react';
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

/** The box a chart draws in: it names each series' colour as a custom property and fills its own size. */
export function ChartContainer({config, className, children, id, ...props}: ComponentProps<'div'> & {config: ChartConfig; children: ReactNode}) {
  const generated = useId();
  const chartId = `chart-${(id ?? generated).replace(/:/g, '')}`;
  return (
    <ChartContext.Provider value={{config}}>
      <div data-slot="chart" data-chart={chartId} className={cn('flex aspect-video justify-center text-xs', className)} {...props}>
        <style>{chartStyleText(chartId, config)}</style>
        <div className="h-full w-full">{children}</div>
      </div>
    </ChartContext.Provider>
  );
}
