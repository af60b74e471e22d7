import {MwPartCard, TextField} from '../../minor-works/cards/mwCardParts.tsx';
import type {SolarArrayTestFormContextValue, SolarArrayTestReport} from '../solarArrayTestFormContext.ts';
import {SOLAR_DETAILS_TEXT as T} from '../solarArrayTestPageRules.ts';

export interface SolarSystemDetailsCardProps {
  report: SolarArrayTestReport | null;
  updateReport: SolarArrayTestFormContextValue['updateReport'];
  disabled: boolean;
}

/** The extent of the report and where the PV system is isolated. */
export function SolarSystemDetailsCard({report, updateReport, disabled}: SolarSystemDetailsCardProps) {
  const details = (report?.test_details ?? {}) as Record<string, unknown>;
  const field = (key: string) => ({
    value: details[key],
    disabled,
    onChange: (text: string) => {
      if (!disabled) void updateReport({[`test_details.${key}`]: text});
    },
  });
  return (
    <MwPartCard id="solar-system-details" title={T.title} description={T.description} isContentLocked={disabled}>
      <TextField label={T.extent} placeholder={T.extentPlaceholder} rows={3} {...field('extentOfInstallation')} />
      <div className="grid gap-4 md:grid-cols-2">
        <TextField label={T.isolator} placeholder={T.isolatorPlaceholder} {...field('mainIsolatorLocation')} />
        <TextField label={T.inverter} placeholder={T.inverterPlaceholder} {...field('inverterLocation')} />
      </div>
    </MwPartCard>
  );
}
