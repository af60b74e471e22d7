// The supply sections store the system type as ticks; a tick counts when it is
// true, "true" or "✓".

export type EarthingFamily = 'TN' | 'TT' | 'IT' | 'Unknown';
export type SystemTypeCode = 'TT' | 'TNS' | 'TNCS' | 'TNC' | 'IT';

type Ticks = Readonly<Record<string, unknown>> | null | undefined;

function ticked(ticks: Ticks, ...keys: string[]): boolean {
  if (!ticks || typeof ticks !== 'object') return false;
  return keys.some((key) => {
    const value = ticks[key];
    return value === true || value === 'true' || value === '✓';
  });
}

/** The family used for maximum Zs and disconnection times: TN wins over TT when both are ticked. */
export function getEarthingFamily(systemTypeAndEarthing: Ticks): EarthingFamily {
  if (ticked(systemTypeAndEarthing, 'tnc', 'tncs', 'tncsPme', 'tncsPnb', 'tns')) return 'TN';
  if (ticked(systemTypeAndEarthing, 'tt')) return 'TT';
  if (ticked(systemTypeAndEarthing, 'it')) return 'IT';
  return 'Unknown';
}

/** The system type of the origin warnings: TT is tested first, unlike the family. */
export function getSystemTypeCode(systemTypeAndEarthing: Ticks): SystemTypeCode | null {
  if (ticked(systemTypeAndEarthing, 'tt')) return 'TT';
  if (ticked(systemTypeAndEarthing, 'tns')) return 'TNS';
  if (ticked(systemTypeAndEarthing, 'tncs', 'tncsPme', 'tncsPnb')) return 'TNCS';
  if (ticked(systemTypeAndEarthing, 'tnc')) return 'TNC';
  if (ticked(systemTypeAndEarthing, 'it')) return 'IT';
  return null;
}

const DISPLAY: Readonly<Record<string, string>> = {TNS: 'TN-S', TNCS: 'TN-C-S', TNC: 'TN-C'};

export function formatSystemTypeCode(code: string | null | undefined): string | null | undefined {
  return code ? (DISPLAY[code] ?? code) : code;
}
