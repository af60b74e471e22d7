import {useContext, type ComponentProps} from 'react';
import {OTPInput, OTPInputContext} from 'input-otp';
import {cn} from './cn.ts';

const CODE_LENGTH = 6;
const DIGITS_ONLY = '^\\d+$';

// Codes are often copied as "123 456" or "123-456".
function stripSeparators(pasted: string): string {
  return pasted.replace(/[\s-]/g, '');
}

function OtpSlot({index}: {index: number}) {
  const context = useContext(OTPInputContext);
  const slot = context.slots[index];
  return (
    <div
      data-slot="otp-slot"
      data-active={slot?.isActive ?? false}
      aria-hidden="true"
      className="relative flex h-12 w-full max-w-11 items-center justify-center rounded-md border border-input bg-card text-xl font-medium tabular-nums transition-[color,box-shadow] group-has-[input[aria-invalid=true]]/otp:border-destructive data-[active=true]:z-10 data-[active=true]:border-ring data-[active=true]:ring-2 data-[active=true]:ring-ring/50 dark:bg-input/30"
    >
      {slot?.char}
      {slot?.hasFakeCaret && (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center">
          <div className="h-5 w-px bg-foreground" />
        </div>
      )}
    </div>
  );
}

type OtpInputProps = Omit<ComponentProps<typeof OTPInput>, 'maxLength' | 'render' | 'children'>;

/** A six-digit one-time code field. */
export function OtpInput({className, containerClassName, ...props}: OtpInputProps) {
  return (
    <OTPInput
      data-slot="otp-input"
      maxLength={CODE_LENGTH}
      pattern={DIGITS_ONLY}
      inputMode="numeric"
      autoComplete="one-time-code"
      pasteTransformer={stripSeparators}
      containerClassName={cn('group/otp flex w-full max-w-80 items-center gap-1 has-disabled:opacity-50 sm:gap-1.5', containerClassName)}
      className={cn('disabled:cursor-not-allowed', className)}
      {...props}
    >
      <OtpSlot index={0} />
      <OtpSlot index={1} />
      <OtpSlot index={2} />
      <div role="separator" className="h-0.5 w-2 shrink-0 rounded-full bg-border" />
      <OtpSlot index={3} />
      <OtpSlot index={4} />
      <OtpSlot index={5} />
    </OTPInput>
  );
}
