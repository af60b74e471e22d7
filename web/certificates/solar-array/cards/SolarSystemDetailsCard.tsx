import {MwPartCard, TextField} from '../../minor-works/cards/mwCardParts.tsx';
import {useSolarArrayTestFormSelector, type SolarArrayTestFormContextValue} from '../solarArrayTestFormContext.ts';
import {SOLAR_DETAILS_TEXT as T} from '../solarArrayTestPageRules.ts';

export interface SolarSystemDetailsCardProps {
  updateReport: SolarArrayTestFormContextValue['updateReport'];
  disabled: boolean;
}

interface DetailsFieldProps extends SolarSystemDetailsCardProps {
  name: string;
  label: string;
  placeholder: string;
  rows?: number;
}

/** One text of the test details: it re-renders when its own value changes, not for its neighbours'. */
function DetailsField({name, updateReport, disabled, ...shown}: DetailsFieldProps) {
  const value = useSolarArrayTestFormSelector((form) => (form.report?.test_details as Record<string, unknown> | null | undefined)?.[name]);
  const onChange = (text: string) => {
    if (!disabled) void updateReport({[`test_details.${name}`]: text});
  };
  return <TextField {...shown} value={value} disabled={disabled} onChange={onChange} />;
}

/** The extent of the report and where the PV system is isolated. */
export function SolarSystemDetailsCard(props: SolarSystemDetailsCardProps) {
  return (
    <MwPartCard id="solar-system-details" title={T.title} description={T.description} isContentLocked={props.disabled}>
      <DetailsField {...props} name="extentOfInstallation" label={T.extent} placeholder={T.extentPlaceholder} rows={3} />
      <div className="grid gap-4 md:grid-cols-2">
        <DetailsField {...props} name="mainIsolatorLocation" label={T.isolator} placeholder={T.isolatorPlaceholder} />
        <DetailsField {...props} name="inverterLocation" label={T.inverter} placeholder={T.inverterPlaceholder} />
      </div>
    </MwPartCard>
  );
}
