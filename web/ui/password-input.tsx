import {useRef, useState, type ComponentProps, type Ref} from 'react';
import {EyeIcon, EyeOffIcon} from 'lucide-react';
import {cn} from './cn.ts';
import {Input} from './input.tsx';
import {Swap} from './swap.tsx';

type PasswordInputProps = Omit<ComponentProps<'input'>, 'type'> & {containerClassName?: string};

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

export function PasswordInput({className, containerClassName, ref, ...props}: PasswordInputProps) {
  const [shown, setShown] = useState(false);
  const fieldRef = useRef<HTMLInputElement | null>(null);

  const toggle = () => {
    setShown((value) => !value);
    // After React has switched the type: keep typing where the text ends.
    requestAnimationFrame(() => {
      const field = fieldRef.current;
      if (!field) return;
      field.focus({preventScroll: true});
      try {
        const end = field.value.length;
        field.setSelectionRange(end, end);
      } catch {
        // Some input types refuse a caret move; leave them as they are.
      }
    });
  };

  return (
    <div className={cn('relative', containerClassName)}>
      <Input
        ref={(node) => {
          fieldRef.current = node;
          assignRef(ref, node);
        }}
        type={shown ? 'text' : 'password'}
        className={cn('pr-10 transition-all duration-200', className)}
        {...props}
      />
      <button
        type="button"
        aria-label={shown ? 'Hide password' : 'Show password'}
        aria-pressed={shown}
        disabled={props.disabled}
        onMouseDown={(event) => event.preventDefault()}
        onClick={toggle}
        className="group/password-toggle absolute top-1/2 right-2 flex size-7 -translate-y-1/2 items-center justify-center rounded-md text-[oklch(55.1%_0.027_264.364)] transition-colors duration-200 hover:text-[oklch(37.3%_0.034_259.733)] focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-2 focus-visible:outline-none dark:text-[oklch(70.7%_0.022_261.325)] dark:hover:text-[oklch(92.8%_0.006_264.531)]"
      >
        <span className="flex transition-transform duration-150 group-hover/password-toggle:scale-110">
          <Swap swapKey={shown ? 'hide' : 'show'} motion="turn" durationMs={160} className="flex">
            {shown ? <EyeOffIcon className="size-4" /> : <EyeIcon className="size-4" />}
          </Swap>
        </span>
      </button>
    </div>
  );
}
