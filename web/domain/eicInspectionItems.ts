// The schedule of items inspected on an EIC or COC (Part 7 of the
// certificate). DOM-free: the AI intake catalogue and the server write the
// same keys.

export interface EICInspectionItem {
  num: number;
  key: string;
  label: string;
}

export const EIC_INSPECTION_ITEMS: readonly EICInspectionItem[] = [
  {num: 1, key: 'conditionOfConsumerIntake', label: "Condition of consumer's intake equipment (visual inspection only)"},
  {num: 2, key: 'parallelOrSwitchedAlternativeSources', label: 'Parallel or switched alternative sources of supply'},
  {num: 3, key: 'protectiveMeasureADS', label: 'Protective measure: Automatic disconnection of supply (ADS)'},
  {num: 4, key: 'basicProtection', label: 'Basic protection'},
  {num: 5, key: 'protectiveMeasuresOtherThanADS', label: 'Protective measures other than ADS'},
  {num: 6, key: 'additionalProtection', label: 'Additional protection'},
  {num: 7, key: 'distributionEquipment', label: 'Distribution equipment'},
  {num: 8, key: 'circuitsDistributionAndFinal', label: 'Circuits (distribution and final)'},
  {num: 9, key: 'isolationAndSwitching', label: 'Isolation and switching'},
  {num: 10, key: 'currentUsingEquipmentPermanent', label: 'Current-using equipment (permanently connected)'},
  {num: 11, key: 'identificationAndNotices', label: 'Identification and notices'},
  {num: 12, key: 'locationsBathOrShower', label: 'Location(s) containing a bath or shower'},
  {num: 13, key: 'otherSpecialInstallations', label: 'Other special installations or locations'},
  {num: 14, key: 'prosumerLowVoltageInstallations', label: "Prosumer's low voltage installation(s)"},
];

/** The two outcomes an item can hold. */
export type EICInspectionOutcome = '✓' | 'N/A';

export const EIC_INSPECTION_ITEM_KEYS: readonly string[] = EIC_INSPECTION_ITEMS.map((item) => item.key);
