import {useState} from 'react';
import {CheckIcon, ChevronsUpDownIcon, PlusIcon} from 'lucide-react';
import {Avatar, AvatarFallback} from '../../ui/avatar.tsx';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList, CommandSeparator} from '../../ui/command.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {userInitials} from './sectionRules.ts';

export interface ClientOption {
  id: string;
  name?: string | null;
}

export interface ClientComboboxProps {
  id?: string;
  clients: readonly ClientOption[];
  value?: string | null;
  onChange: (clientId: string) => void;
  onAddNew?: () => void;
  disabled?: boolean;
  className?: string;
}

export function ClientCombobox({id, clients, value, onChange, onAddNew, disabled, className}: ClientComboboxProps) {
  const [open, setOpen] = useState(false);
  const chosen = clients.find((c) => c.id === value);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button id={id} variant="outline" role="combobox" aria-expanded={open} disabled={disabled} className={cn('w-full justify-between', className)}>
          <span className="truncate">{chosen?.name || 'Select a client...'}</span>
          <ChevronsUpDownIcon className="opacity-50" aria-hidden="true" />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-(--radix-popover-trigger-width) max-w-[calc(100vw-2rem)] p-0">
        <Command>
          <CommandInput placeholder="Search client..." />
          <CommandList>
            <CommandEmpty>No client found.</CommandEmpty>
            <CommandGroup>
              {clients.map((client) => (
                <CommandItem
                  key={client.id}
                  value={`${client.name ?? ''} ${client.id}`}
                  onSelect={() => {
                    onChange(client.id);
                    setOpen(false);
                  }}
                >
                  <CheckIcon className={cn(client.id === value ? 'opacity-100' : 'opacity-0')} aria-hidden="true" />
                  {client.name}
                </CommandItem>
              ))}
            </CommandGroup>
            {onAddNew ? (
              <>
                <CommandSeparator />
                <CommandGroup>
                  <CommandItem
                    value="__create-new-client__"
                    onSelect={() => {
                      setOpen(false);
                      onAddNew();
                    }}
                  >
                    <PlusIcon aria-hidden="true" />
                    Create a new client
                  </CommandItem>
                </CommandGroup>
              </>
            ) : null}
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}

export interface UserOption {
  id: string;
  name?: string | null;
}

export interface AssigneeComboboxProps {
  id?: string;
  users: readonly UserOption[];
  value?: string | null;
  onChange: (userId: string) => void;
  disabled?: boolean;
  triggerClassName?: string;
  triggerVariant?: 'outline' | 'ghost' | 'secondary';
  triggerSize?: 'default' | 'sm';
  placeholder?: string;
}

export function AssigneeCombobox({
  id,
  users,
  value,
  onChange,
  disabled,
  triggerClassName,
  triggerVariant = 'outline',
  triggerSize = 'default',
  placeholder = 'Select an assignee...',
}: AssigneeComboboxProps) {
  const [open, setOpen] = useState(false);
  const chosen = users.find((u) => u.id === value);
  const initials = chosen ? userInitials(chosen.name) : '?';
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button
          id={id}
          variant={triggerVariant}
          size={triggerSize}
          role="combobox"
          aria-expanded={open}
          disabled={disabled}
          className={cn('justify-between', triggerClassName)}
        >
          <span className="flex items-center gap-2">
            <Avatar className="size-6">
              <AvatarFallback className="text-[10px]">{initials}</AvatarFallback>
            </Avatar>
            {chosen ? initials : 'Assign'}
          </span>
          <ChevronsUpDownIcon className="opacity-50" aria-hidden="true" />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-64 p-0">
        <Command>
          <CommandInput placeholder={placeholder} />
          <CommandList>
            <CommandEmpty>No user found.</CommandEmpty>
            <CommandGroup>
              {users.map((user) => (
                <CommandItem
                  key={user.id}
                  value={`${user.name ?? ''} ${user.id}`}
                  onSelect={() => {
                    onChange(user.id);
                    setOpen(false);
                  }}
                >
                  <CheckIcon className={cn(user.id === value ? 'opacity-100' : 'opacity-0')} aria-hidden="true" />
                  <Avatar className="size-6">
                    <AvatarFallback className="text-[10px]">{userInitials(user.name)}</AvatarFallback>
                  </Avatar>
                  {user.name}
                </CommandItem>
              ))}
            </CommandGroup>
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
