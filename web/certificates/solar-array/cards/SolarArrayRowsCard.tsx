import {PlusIcon, Trash2Icon} from 'lucide-react';
import {memo, useCallback, useLayoutEffect, useRef, useState} from 'react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../../ui/alert-dialog.tsx';
import {Button, buttonVariants} from '../../../ui/button.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../../ui/select.tsx';
import {useShownRowCount} from '../../shell/useShownRowCount.ts';
import {MwPartCard, NAVIGABLE, SubHeading, textOf} from '../../minor-works/cards/mwCardParts.tsx';
import type {SolarArrayRow} from '../solarArrayTestFormContext.ts';
import {arrayHeading, SOLAR_ARRAY_FIELD_GROUPS, SOLAR_ARRAY_OTHER_TESTS, SOLAR_TEST_OUTCOMES, withArrayValue, withoutArray} from '../solarArrayTestKind.ts';
import {SOLAR_ROWS_TEXT as T} from '../solarArrayTestPageRules.ts';

export interface SolarArrayRowsCardProps {
  rows: readonly SolarArrayRow[];
  onChange(rows: SolarArrayRow[]): void;
  onAdd(): void;
  disabled: boolean;
}

// Arrays shown in the first render; the others follow in a transition.
const FIRST_ARRAYS = 2;

/** One framed block of test results per array or string group. */
export function SolarArrayRowsCard({rows, onChange, onAdd, disabled}: SolarArrayRowsCardProps) {
  const [removing, setRemoving] = useState<number | null>(null);
  const shown = useShownRowCount(rows.length, FIRST_ARRAYS);
  // The blocks' handlers read the rows of the last render, so that an edit re-renders only the block it changed.
  const latest = useRef({rows, onChange, disabled});
  useLayoutEffect(() => {
    latest.current = {rows, onChange, disabled};
  });
  const set = useCallback((index: number, key: string, value: string) => {
    const {rows: current, onChange: change, disabled: off} = latest.current;
    if (!off) change(withArrayValue(current, index, key, value));
  }, []);
  return (
    <MwPartCard
      id="solar-array-rows"
      title={T.title}
      description={T.description}
      isContentLocked={disabled}
      headerAside={
        <Button type="button" variant="outline" size="sm" disabled={disabled} onClick={onAdd}>
          <PlusIcon aria-hidden />
          {T.add}
        </Button>
      }
    >
      {rows.slice(0, shown).map((row, index) => (
        <SolarArrayBlock key={row.id} row={row} index={index} disabled={disabled} removable={rows.length > 1} onValue={set} onRemove={setRemoving} />
      ))}
      <AlertDialog open={removing !== null} onOpenChange={(open) => !open && setRemoving(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{T.removeTitle}</AlertDialogTitle>
            <AlertDialogDescription>{T.removeText}</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              haptic
              className={buttonVariants({variant: 'destructive'})}
              onClick={() => {
                if (removing !== null && !disabled) onChange(withoutArray(rows, removing));
                setRemoving(null);
              }}
            >
              {T.removeConfirm}
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </MwPartCard>
  );
}

interface SolarArrayBlockProps {
  row: SolarArrayRow;
  index: number;
  disabled: boolean;
  removable: boolean;
  onValue(index: number, key: string, value: string): void;
  onRemove(index: number): void;
}

/** One array's inputs; it renders again only when its row, position or state changes. */
const SolarArrayBlock = memo(function SolarArrayBlock({row, index, disabled, removable, onValue, onRemove}: SolarArrayBlockProps) {
  return (
    <section className="grid gap-4 rounded-lg border p-4" aria-label={arrayHeading(row, index)} data-slot="solar-array-row">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h3 className="font-semibold">{arrayHeading(row, index)}</h3>
          <p className="text-sm text-muted-foreground">Test schedule row {index + 1}</p>
        </div>
        <Button
          type="button"
          variant="ghost"
          size="icon"
          aria-label={`Remove array ${index + 1}`}
          disabled={disabled || !removable}
          onClick={() => onRemove(index)}
        >
          <Trash2Icon aria-hidden />
        </Button>
      </div>
      {SOLAR_ARRAY_FIELD_GROUPS.map((group) => (
        <div key={group.title} className="grid gap-2">
          <SubHeading>{group.title}</SubHeading>
          <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
            {group.fields.map((field) => {
              const id = `${row.id}-${field.key}`;
              return (
                <div key={field.key} className="grid content-start gap-1.5">
                  <Label htmlFor={id}>{field.label}</Label>
                  <Input
                    id={id}
                    className={NAVIGABLE}
                    value={textOf(row[field.key])}
                    disabled={disabled}
                    onChange={(e) => onValue(index, field.key, e.target.value)}
                  />
                </div>
              );
            })}
          </div>
        </div>
      ))}
      <div className="grid gap-2">
        <SubHeading>{T.otherTests}</SubHeading>
        <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
          {SOLAR_ARRAY_OTHER_TESTS.map((test) => {
            const id = `${row.id}-${test.key}`;
            return (
              <div key={test.key} className="grid content-start gap-1.5">
                <Label htmlFor={id}>{test.label}</Label>
                <Select value={textOf(row[test.key]) || 'N/A'} onValueChange={(v) => onValue(index, test.key, v)} disabled={disabled}>
                  <SelectTrigger id={id} className={NAVIGABLE}>
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {SOLAR_TEST_OUTCOMES.map((outcome) => (
                      <SelectItem key={outcome} value={outcome}>
                        {outcome}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </div>
            );
          })}
        </div>
      </div>
    </section>
  );
});
