import {memo, type ReactNode} from 'react';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {cn} from '../../../ui/cn.ts';
import {Label} from '../../../ui/label.tsx';
import {VulnerableEquipmentSnippetPicker} from '../../core/SnippetFillPickers.tsx';
import {ValueInput, ValueTextarea} from '../../kit/valueInputs.tsx';
import {textAtPath} from '../../../schedules/textAtPath.ts';
import {INSTRUMENT_SLOTS} from './wiringCodes.ts';
import {WiringReferenceButtons} from './WiringReference.tsx';

const PART = 'part11b_test_summary';
const NAVIGABLE = 'navigable-form-input';

export interface TestDetailsSectionProps {
  report: Record<string, unknown>;
  isLocked: boolean;
  setActiveField: (path: string | null) => void;
  /** Sets the value at a dotted path of the report, e.g. "part11b_test_summary.testedBy.name". */
  handleFieldChange: (path: string, value: unknown) => void;
  partPrefix?: string;
  reportType?: 'EICR' | 'EIC';
}

function fieldId(path: string): string {
  return path.replace(/\./g, '-');
}

interface FieldProps {
  report: Record<string, unknown>;
  path: string;
  label: ReactNode;
  placeholder?: string;
  isLocked: boolean;
  setActiveField: (path: string | null) => void;
  handleFieldChange: (path: string, value: unknown) => void;
}

function TextField({report, path, label, placeholder, isLocked, setActiveField, handleFieldChange}: FieldProps) {
  const id = fieldId(path);
  return (
    <div>
      <Label htmlFor={id} className="mb-1.5">
        {label}
      </Label>
      <ValueInput
        id={id}
        className={NAVIGABLE}
        placeholder={placeholder}
        value={textAtPath(report, path)}
        disabled={isLocked}
        onValueChange={(text) => handleFieldChange(path, text)}
        onFocus={() => setActiveField(path)}
        onBlur={() => setActiveField(null)}
      />
    </div>
  );
}

function Section({title, aside, children}: {title: string; aside?: ReactNode; children: ReactNode}) {
  return (
    <section className="space-y-3">
      <div className="flex items-center justify-between gap-2">
        <h4 className="text-sm font-semibold">{title}</h4>
        {aside}
      </div>
      {children}
    </section>
  );
}

function TestDetailsSectionImpl({report, isLocked, setActiveField, handleFieldChange, partPrefix = '11', reportType = 'EICR'}: TestDetailsSectionProps) {
  const field = {report, isLocked, setActiveField, handleFieldChange};
  const vulnerable = `${PART}.circuitsEquipmentVulnerable`;
  const testDate = `${PART}.testedBy.date`;
  const signed = textAtPath(report, `${PART}.testedBy.name`).trim() !== '';
  return (
    <Card id="eicr-part-11b" className={cn('transition-opacity', isLocked && 'opacity-60 grayscale-[40%]')}>
      <CardHeader>
        <CardTitle>Part {partPrefix}B: Additional Test Details & Signatory</CardTitle>
        <CardDescription>
          Comprehensive testing documentation including vulnerable circuits, test instruments, and authorized signatory information
        </CardDescription>
      </CardHeader>
      <CardContent className="space-y-6">
        {/* The picker stays usable on a locked report (saving a template is harmless); the form refuses what it applies. */}
        <Section
          title="Vulnerable Equipment Assessment"
          aside={
            <VulnerableEquipmentSnippetPicker
              reportType={reportType}
              currentValue={textAtPath(report, vulnerable)}
              onApply={(text) => handleFieldChange(vulnerable, text)}
            />
          }
        >
          <Label htmlFor={fieldId(vulnerable)}>Circuits and/or equipment vulnerable to damage when testing insulation resistance</Label>
          <ValueTextarea
            id={fieldId(vulnerable)}
            rows={4}
            className={NAVIGABLE}
            placeholder="e.g., Electronic equipment on circuits 3, 7, 12; Computer equipment in office areas; LED lighting circuits..."
            value={textAtPath(report, vulnerable)}
            disabled={isLocked}
            onValueChange={(text) => handleFieldChange(vulnerable, text)}
            onFocus={() => setActiveField(vulnerable)}
            onBlur={() => setActiveField(null)}
          />
        </Section>
        <Section
          title="Signatory & Testing Details"
          aside={signed ? <span className="rounded-full bg-emerald-500/10 px-2 py-0.5 text-xs text-emerald-700 dark:text-emerald-400">Signed</span> : null}
        >
          <div className="grid gap-4 md:grid-cols-2">
            <TextField {...field} path={`${PART}.testedBy.name`} label="Tester Name" placeholder="Full name of qualified tester" />
            <TextField
              {...field}
              path={`${PART}.testedBy.position`}
              label="Position/Qualification"
              placeholder="e.g., Approved Electrician, Qualified Person"
            />
            <TextField {...field} path={`${PART}.testedBy.signature`} label="Digital Signature" placeholder="Type name to create digital signature" />
            <div>
              <Label htmlFor={fieldId(testDate)} className="mb-1.5">
                Test Date
              </Label>
              <DatePicker
                id={fieldId(testDate)}
                inputClassName={NAVIGABLE}
                value={textAtPath(report, testDate)}
                disabled={isLocked}
                onChange={(next) => handleFieldChange(testDate, next)}
                onFocus={() => setActiveField(testDate)}
                onBlur={() => setActiveField(null)}
              />
            </div>
          </div>
        </Section>
        <Section title="Test Instruments & Equipment">
          <div className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
            {INSTRUMENT_SLOTS.map(({slot, label}) => (
              <TextField key={slot} {...field} path={`${PART}.testInstruments.${slot}`} label={label} placeholder="Serial number" />
            ))}
          </div>
        </Section>
        <Section title="Wiring Classification Codes">
          <div className="grid gap-4 md:grid-cols-2">
            <div className="space-y-2">
              <p className="text-sm font-medium">Standard Reference Codes</p>
              <p className="text-xs text-muted-foreground">View standard BS 7671 codes for Cable Types and Methods</p>
              <WiringReferenceButtons />
            </div>
            <div className="space-y-2">
              <TextField
                {...field}
                path={`${PART}.wiringCodes.other`}
                label={
                  <span>
                    <span className="block">Other Wiring Types</span>
                    <span className="block text-xs font-normal text-muted-foreground">For special cables (e.g. FP200, SY, YY, specific codes)</span>
                  </span>
                }
                placeholder="e.g., FP200, SY, YY..."
              />
            </div>
          </div>
        </Section>
      </CardContent>
    </Card>
  );
}

/** The test summary card under the circuit schedule; memoised so grid typing leaves it alone. */
export const TestDetailsSection = memo(TestDetailsSectionImpl);
