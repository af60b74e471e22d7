import {useEffect, useId, useState} from 'react';
import {Bar, BarChart, CartesianGrid, Rectangle, Tooltip, XAxis, YAxis, type BarShapeProps} from 'recharts';
import {ChartContainer, ChartTooltipPanel, type ChartConfig} from '../../ui/chart.tsx';
import {useTouchUI} from '../../ui/usePointerCapabilities.tsx';
import type {VolumeBucket, VolumePeriod} from '../model/adminMetrics.ts';

export const VOLUME_SERIES: ChartConfig = {reports: {label: 'Reports', color: 'var(--chart-3)'}};

const GROW_MS = 150;
const STAGGER_MS = 20;
const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';
const compact = new Intl.NumberFormat('en-GB', {notation: 'compact', maximumFractionDigits: 1});
// Some ICU data writes thousands as "k"; the axis always reads "1.2K".
export const compactCount = (value: number) => compact.format(value).replace(/k$/, 'K');
const GROW_KEYFRAMES = `@keyframes admin-volume-bar-grow {
  from { transform: scaleY(0.15); opacity: 0.45; }
  to { transform: scaleY(1); opacity: 1; }
}`;

function useReducedMotionPreference(): boolean {
  const [reduced, setReduced] = useState(() => typeof window !== 'undefined' && !!window.matchMedia?.(REDUCED_MOTION).matches);
  useEffect(() => {
    const query = window.matchMedia?.(REDUCED_MOTION);
    if (!query) return;
    const update = () => setReduced(query.matches);
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return reduced;
}

/**
 * Which period's bars are growing in. A pointer-made period change grows the bars once; the
 * growth ends on its own, and a change of the motion preference stops it at once.
 */
function useRangeGrowth(period: VolumePeriod, animateRange: boolean, barCount: number): VolumePeriod | null {
  const reduced = useReducedMotionPreference();
  const [growing, setGrowing] = useState<VolumePeriod | null>(null);
  const [shownPeriod, setShownPeriod] = useState(period);
  if (shownPeriod !== period) {
    setShownPeriod(period);
    setGrowing(animateRange && !reduced ? period : null);
  }
  const [reducedSeen, setReducedSeen] = useState(reduced);
  if (reducedSeen !== reduced) {
    setReducedSeen(reduced);
    setGrowing(null);
  }
  useEffect(() => {
    if (!growing) return;
    const timer = setTimeout(() => setGrowing(null), GROW_MS + STAGGER_MS * barCount);
    return () => clearTimeout(timer);
  }, [growing, barCount]);
  return growing;
}

export interface DashboardVolumeChartProps {
  volume: readonly VolumeBucket[];
  period: VolumePeriod;
  animateRange: boolean;
}

/** Weekly or monthly new-report bars; loaded only when the volume card first shows. */
export default function DashboardVolumeChart({volume, period, animateRange}: DashboardVolumeChartProps) {
  const touch = useTouchUI();
  const gradientId = `admin-volume-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const growing = useRangeGrowth(period, animateRange, volume.length);
  const unit = period === 'week' ? 'week' : 'month';
  const lastKey = volume.at(-1)?.key;
  const bucketLabel = (bucket: VolumeBucket | undefined) => (bucket ? `${bucket.label}${bucket.key === lastKey ? ' · to date' : ''}` : '');

  const shape = (props: BarShapeProps) => {
    const style =
      growing === period
        ? {
            transformBox: 'fill-box' as const,
            transformOrigin: 'bottom',
            animation: `admin-volume-bar-grow ${GROW_MS}ms var(--tabs-ease) ${STAGGER_MS * props.index}ms both`,
          }
        : undefined;
    return <Rectangle {...props} className="admin-volume-bar" fill={props.isActive ? 'var(--color-reports)' : `url(#${gradientId})`} style={style} />;
  };

  return (
    <ChartContainer config={VOLUME_SERIES} className="aspect-auto h-[200px] w-full">
      <BarChart
        data={volume as VolumeBucket[]}
        margin={{left: 0, right: 4, top: 8, bottom: 0}}
        accessibilityLayer
        aria-label={`New reports by ${unit}`}
        desc="Use the left and right arrow keys to explore report counts."
      >
        <style>{GROW_KEYFRAMES}</style>
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="var(--chart-1)" />
            <stop offset="100%" stopColor="var(--color-reports)" />
          </linearGradient>
        </defs>
        <CartesianGrid vertical={false} stroke="var(--border)" />
        <XAxis dataKey="name" tickLine={false} axisLine={false} tickMargin={8} minTickGap={18} fontSize={12} tick={{fill: 'var(--muted-foreground)'}} />
        <YAxis
          width={42}
          tickLine={false}
          axisLine={false}
          tickMargin={8}
          fontSize={12}
          allowDecimals={false}
          domain={[0, 'auto']}
          tickFormatter={compactCount}
          tick={{fill: 'var(--muted-foreground)'}}
        />
        <Tooltip
          trigger={touch ? 'click' : 'hover'}
          isAnimationActive={false}
          cursor={{fill: 'var(--muted)', fillOpacity: 0.65}}
          content={({active, payload}) => (
            <div role="status" aria-atomic="true">
              <ChartTooltipPanel
                active={active}
                payload={payload}
                labelFormatter={(_label, items) => bucketLabel(items[0]?.payload as VolumeBucket | undefined)}
                label=""
              />
            </div>
          )}
        />
        <Bar dataKey="reports" name="Reports" radius={[5, 5, 0, 0]} maxBarSize={44} isAnimationActive={false} shape={shape} activeBar />
      </BarChart>
    </ChartContainer>
  );
}
