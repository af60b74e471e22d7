// How the review dialog names a field and shows a value.

const FIELD_LABELS: Readonly<Record<string, string>> = {
  'part8_earthing_arrangements.mainSwitchRcd.breakingCapacityKa': 'Main switch RCD — Breaking capacity (kA)',
  'part3_details.generalCondition': 'General condition',
  'part1_details.installationDetails.occupier': 'Property occupier',
  'part1_details.installationDetails.telNo': 'Installation telephone number',
};

const words = (segment: string) => segment.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/_/g, ' ');

export function fieldLabel(path: string): string {
  return FIELD_LABELS[path] ?? path.split('.').slice(-2).map(words).join(' — ');
}

export function displayValue(value: unknown): string {
  if (value === null || value === undefined || value === '') return 'Empty';
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  if (typeof value === 'object') return JSON.stringify(value, null, 2);
  return String(value);
}
