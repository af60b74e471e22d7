import {AlertTriangleIcon} from 'lucide-react';
import {Button} from '../../ui/button.tsx';

export function CertificateLoadError({reportType, onRetry}: {reportType: string; onRetry: () => void}) {
  return (
    <section role="alert" className="mx-auto my-10 flex max-w-lg flex-col items-center gap-3 rounded-xl border p-6 text-center">
      <AlertTriangleIcon className="size-6 text-destructive" aria-hidden="true" />
      <h2 className="text-lg font-semibold">Couldn’t load this {reportType} certificate</h2>
      <p className="text-sm text-muted-foreground">Try loading it again. Your saved report has not been changed.</p>
      <Button onClick={onRetry}>Retry certificate</Button>
    </section>
  );
}
