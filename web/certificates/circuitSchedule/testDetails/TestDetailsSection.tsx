import {memo, useState, type ReactNode} from 'react';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {cn} from '../../../ui/cn.ts';
import {Label} from '../../../ui/label.tsx';
import {VulnerableEquipmentSnippetPicker} from '../../core/SnippetFillPickers.tsx';
import {ValueInput, ValueTextarea} from '../../kit/valueInputs.tsx';
import {textAtPath} from '../../../schedules/textAtPath.ts';
import {resolveSlotInstrument, type InstrumentLike} from '../../../domain/officeRules.ts';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import {SignatureSectionHeader} from '../../signing/SignatureBlock.tsx';
import {TestInstrumentPicker} from '../../signing/TestInstrumentPicker.tsx';
import {INSTRUMENT_SLOTS} from './wiringCodes.ts';
import {WiringReferenceButtons} from './WiringReference.tsx';

const PART = 'part11b_test_summary';
const TESTED_BY = `${PART}.testedBy`;
const NAVIGABLE = 'navigable-form-input';
const EICR_BULK_DESCRIPTION = 'Signs all fields; asks before replacing existing signatures';

export interface TestDetailsSectionProps {
  report: Record<string, unknown>;
  isLocked: boolean;
  /** Who may be signed as; the signed-in user first. */
  allUsers: readonly SignerUser[];
  currentUser?: SignerUser | null;
  /** The company's test instruments. */
  userEquipmentList: readonly InstrumentLike[];
  setActiveField: (path: string | null) => void;
  /** Sets the value at a dotted path of the report, e.g. "part11b_test_summary.testedBy.name". */
  handleFieldChange: (path: string, value: unknown) => void;
  signAllEmptyFields: (user: SignerUser, date: string) => void;
  signSingleBlock: (path: string, user: SignerUser, date: string) => void;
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

export interface InstrumentSlotFieldProps {
  id: string;
  label: string;
  allInstruments: readonly InstrumentLike[];
  category: string;
  value: string;
  onChange: (serial: string) => void;
  disabled?: boolean;
  testDate?: string | null;
  calibrationInstrument?: InstrumentLike | null;
}

/** One instrument of the test summary: the register's instruments of its kind, or a serial typed by hand; only the serial is kept. */
export function InstrumentSlotField({
  id,
  label,
  allInstruments,
  category,
  value,
  onChange,
  disabled,
  testDate,
  calibrationInstrument,
}: InstrumentSlotFieldProps) {
  return (
    <div>
      <Label htmlFor={id} className="mb-1.5">
        {label}
      </Label>
      <TestInstrumentPicker
        id={id}
        allInstruments={allInstruments}
        instrumentCategory={category}
        value={value}
        onChange={(serial) => onChange(serial)}
        disabled={disabled}
        testDate={testDate}
        calibrationInstrument={calibrationInstrument}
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

function TestDetailsSectionImpl({
  report,
  isLocked,
  allUsers,
  currentUser,
  userEquipmentList,
  setActiveField,
  handleFieldChange,
  signAllEmptyFields,
  signSingleBlock,
  partPrefix = '11',
  reportType = 'EICR',
}: TestDetailsSectionProps) {
  const field = {report, isLocked, setActiveField, handleFieldChange};
  const vulnerable = `${PART}.circuitsEquipmentVulnerable`;
  const testDate = `${TESTED_BY}.date`;
  const testDateValue = textAtPath(report, testDate) || null;
  const signed = textAtPath(report, `${TESTED_BY}.name`).trim() !== '';
  const [applyToAll, setApplyToAll] = useState(false);
  const sign = (user: SignerUser, date: string) => {
    if (applyToAll) signAllEmptyFields(user, date);
    else signSingleBlock(TESTED_BY, user, date);
    setApplyToAll(false);
  };
  const eicr = reportType === 'EICR';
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
        <section className="space-y-3">
          <SignatureSectionHeader title="Signatory & Testing Details" isSigned={signed}>
            <SignAsPicker
              users={allUsers}
              currentUser={currentUser}
              onSelectUser={sign}
              disabled={isLocked}
              isApplyToAllEnabled={applyToAll}
              onApplyToAllChange={setApplyToAll}
              {...(eicr ? {bulkDescription: EICR_BULK_DESCRIPTION, signsTester: true} : {})}
            />
          </SignatureSectionHeader>
          <div className="grid gap-4 md:grid-cols-2">
            <TextField {...field} path={`${TESTED_BY}.name`} label="Tester Name" placeholder="Full name of qualified tester" />
            <TextField {...field} path={`${TESTED_BY}.position`} label="Position/Qualification" placeholder="e.g., Approved Electrician, Qualified Person" />
            <TextField {...field} path={`${TESTED_BY}.signature`} label="Digital Signature" placeholder="Type name to create digital signature" />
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
        </section>
        <Section title="Test Instruments & Equipment">
          <div className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
            {INSTRUMENT_SLOTS.map(({slot, label, category}) => {
              const path = `${PART}.testInstruments.${slot}`;
              return (
                <InstrumentSlotField
                  key={slot}
                  id={fieldId(path)}
                  label={label}
                  allInstruments={userEquipmentList}
                  category={category}
                  value={textAtPath(report, path)}
                  onChange={(serial) => handleFieldChange(path, serial)}
                  disabled={isLocked}
                  testDate={testDateValue}
                  calibrationInstrument={resolveSlotInstrument(report, slot, userEquipmentList) ?? null}
                />
              );
            })}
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
