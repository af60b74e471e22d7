import {useState, type FormEvent} from 'react';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {toast} from '../ui/toast.tsx';
import {clearOfflinePin, hasOfflinePin, setOfflinePin} from './offlinePin.ts';

/** The account-settings card that sets or removes this device's offline PIN. */
export function OfflinePinCard({userId}: {userId: string}) {
  const [pinSet, setPinSet] = useState(() => hasOfflinePin(userId));
  const [pin, setPin] = useState('');
  const [confirmPin, setConfirmPin] = useState('');
  const [saving, setSaving] = useState(false);

  const clearFields = () => {
    setPin('');
    setConfirmPin('');
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving || !pin.trim() || !confirmPin.trim()) return;
    if (pin !== confirmPin) {
      toast.error('PINs do not match');
      return;
    }
    setSaving(true);
    try {
      await setOfflinePin(userId, pin);
      clearFields();
      setPinSet(true);
      toast.success('Offline PIN saved');
    } catch (error) {
      toast.error('Offline PIN not saved', {
        description: error instanceof Error && error.message ? error.message : 'Could not save offline PIN.',
      });
    } finally {
      setSaving(false);
    }
  };

  const remove = () => {
    clearOfflinePin(userId);
    clearFields();
    setPinSet(false);
    toast.success('Offline PIN removed');
  };

  return (
    <section className="space-y-4 rounded-xl border bg-card p-6" aria-labelledby="offline-pin-heading">
      <div className="flex items-start justify-between gap-4">
        <div className="space-y-1">
          <h3 id="offline-pin-heading" className="text-lg font-semibold">
            Offline Login PIN
          </h3>
          <p className="text-sm text-muted-foreground">Use this PIN to log in without internet on this device. It only works on this device.</p>
        </div>
        {pinSet ? (
          <Badge className="border-transparent bg-emerald-100 text-emerald-800 dark:bg-emerald-950 dark:text-emerald-200">PIN set</Badge>
        ) : (
          <Badge className="border-transparent bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-200">No PIN</Badge>
        )}
      </div>
      <form className="grid gap-4 sm:grid-cols-2" onSubmit={(event) => void save(event)}>
        <div className="space-y-2">
          <Label htmlFor="offline-pin-new">New PIN</Label>
          <Input
            id="offline-pin-new"
            type="password"
            inputMode="numeric"
            autoComplete="off"
            placeholder="At least 6 digits"
            value={pin}
            onChange={(event) => setPin(event.target.value)}
          />
        </div>
        <div className="space-y-2">
          <Label htmlFor="offline-pin-confirm">Confirm PIN</Label>
          <Input
            id="offline-pin-confirm"
            type="password"
            inputMode="numeric"
            autoComplete="off"
            placeholder="Repeat PIN"
            value={confirmPin}
            onChange={(event) => setConfirmPin(event.target.value)}
          />
        </div>
        <div className="flex gap-2 sm:col-span-2">
          <Button type="submit" disabled={saving || !pin.trim() || !confirmPin.trim()}>
            Save PIN
          </Button>
          {pinSet && (
            <Button type="button" variant="outline" onClick={remove}>
              Remove
            </Button>
          )}
        </div>
      </form>
    </section>
  );
}
