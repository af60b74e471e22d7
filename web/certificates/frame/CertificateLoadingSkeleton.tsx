import type {CSSProperties} from 'react';
import {cn} from '../../ui/cn.ts';
import {certificateSkeletonPlan, DETAILS_SECTIONS, type SkeletonSection} from './skeletonPlan.ts';

const delay = (index: number) => ({'--certificate-loading-delay': `${index * 50}ms`}) as CSSProperties;

function SectionCard({section, start}: {section: SkeletonSection; start: number}) {
  let position = start;
  const bone = (className: string) => <span className={cn('certificate-loading-bone block rounded bg-muted', className)} style={delay(position++)} />;
  return (
    <div className="rounded-xl border p-4" data-certificate-loading-section={section.title}>
      <h3 className="text-sm font-semibold">{section.title}</h3>
      {section.description ? <p className="text-xs text-muted-foreground">{section.description}</p> : null}
      <div className="mt-3">
        {section.kind === 'observations' ? (
          <div className="grid gap-2">
            {[0, 1, 2].map((i) => (
              <span key={i}>{bone('h-16 w-full')}</span>
            ))}
          </div>
        ) : section.kind === 'table' ? (
          <div className="grid gap-1.5">
            <div className="flex gap-2 text-xs text-muted-foreground">
              {section.fields.map((c) => (
                <span key={c} className="flex-1 truncate">
                  {c}
                </span>
              ))}
            </div>
            {[0, 1, 2, 3].map((i) => (
              <span key={i}>{bone('h-6 w-full')}</span>
            ))}
          </div>
        ) : (
          <div className={cn('grid gap-3', section.kind === 'checklist' ? 'grid-cols-1' : 'grid-cols-1 sm:grid-cols-2')}>
            {section.fields.map((label, i) => {
              const multiline = label.startsWith('*');
              const text = multiline ? label.slice(1) : label;
              return (
                <div
                  key={`${text}-${i}`}
                  className={cn(
                    'certificate-loading-field grid gap-1 rounded',
                    multiline && 'sm:col-span-2',
                    section.kind === 'checklist' && 'flex items-center justify-between',
                  )}
                  style={delay(position++)}
                >
                  <span className="text-xs text-muted-foreground">{text}</span>
                  {bone(section.kind === 'checklist' ? 'h-4 w-12' : multiline ? 'h-20 w-full' : 'h-9 w-full')}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

export function CertificateLoadingSkeleton({reportType, step = 1, className}: {reportType: string; step?: number; className?: string}) {
  const plan = certificateSkeletonPlan(reportType, step);
  let start = 0;
  const next = (section: SkeletonSection) => {
    const at = start;
    start += section.fields.length + 1;
    return at;
  };
  return (
    <section
      aria-busy="true"
      aria-label={`Loading ${reportType}`}
      data-certificate-loading={reportType}
      data-certificate-loading-step={step}
      className={cn('grid gap-4', className)}
    >
      <span role="status" className="sr-only">
        Loading {reportType} certificate…
      </span>
      {plan.detailsFirst ? (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {DETAILS_SECTIONS.map((s) => (
            <SectionCard key={s.title} section={s} start={next(s)} />
          ))}
        </div>
      ) : null}
      {plan.sections.map((s) => (
        <SectionCard key={s.title} section={s} start={next(s)} />
      ))}
    </section>
  );
}
