import type {ComponentProps} from 'react';
import {Input} from '../../ui/input.tsx';
import {Textarea} from '../../ui/textarea.tsx';

type ValueProps<T> = Omit<T, 'value' | 'onChange'> & {value: string; onValueChange: (text: string) => void};

/** The kit's Input reporting its text instead of the change event. */
export function ValueInput({onValueChange, ...props}: ValueProps<ComponentProps<typeof Input>>) {
  return <Input {...props} onChange={(event) => onValueChange(event.target.value)} />;
}

export function ValueTextarea({onValueChange, ...props}: ValueProps<ComponentProps<typeof Textarea>>) {
  return <Textarea {...props} onChange={(event) => onValueChange(event.target.value)} />;
}
