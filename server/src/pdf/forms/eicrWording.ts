// The printed wording of the EICR's Parts 1 to 8 and 11B: the section titles of the model
// form and the label of every field the EICR editor records, by its path inside the part.
// A key the table does not know still prints, under a label made from its name, so nothing
// stored is ever left off the certificate.
import {flatten, humanise, isObject, show, type Json, type JsonObject} from './common.ts';

export const EICR_PART_TITLES = {
  part1: 'Part 1: Details of the contractor, client and installation',
  part2: 'Part 2: Purpose of the report',
  part3: 'Part 3: Summary of the condition of the installation',
  part4: 'Part 4: Declaration',
  part5: 'Part 5: Observations',
  part6: 'Part 6: Details and limitations of the inspection and testing',
  part7: 'Part 7: Supply characteristics and earthing arrangements',
  part8: 'Part 8: Particulars of installation referred to in this report',
  part11b: 'Part 11B: Test instruments and test summary',
} as const;

const SYSTEM_TYPES: Record<string, string> = {
  tnc: 'TN-C',
  tns: 'TN-S',
  tncs: 'TN-C-S',
  tncsPme: 'TN-C-S (PME)',
  tncsPnb: 'TN-C-S (PNB)',
  tt: 'TT',
  it: 'IT',
};
const LIVE_CONDUCTORS: Record<string, string> = {
  ac_1ph_2w: 'a.c. 1-phase, 2-wire',
  ac_2ph_3w: 'a.c. 2-phase, 3-wire',
  ac_3ph_3w: 'a.c. 3-phase, 3-wire',
  ac_3ph_4w: 'a.c. 3-phase, 4-wire',
  dc_2w: 'd.c. 2-wire',
  dc_3w: 'd.c. 3-wire',
  other: 'Other',
};
const BONDED_SERVICES: Record<string, string> = {
  waterPipes: 'Water installation pipes',
  gasPipes: 'Gas installation pipes',
  structuralSteel: 'Structural steel',
  oilPipes: 'Oil installation pipes',
  lightningProtection: 'Lightning protection',
  other: 'Other (state)',
  otherVerified: 'Other verified',
};
const CONDUCTOR: Record<string, string> = {
  material: 'Conductor material',
  csaMm2: 'Conductor csa (mm²)',
  connectionVerified: 'Connection / continuity verified',
};

const prefixed = (prefix: string, labels: Record<string, string>) =>
  Object.fromEntries(Object.entries(labels).map(([key, label]) => [`${prefix}.${key}`, label]));

/** Field labels by part and dotted path. */
export const EICR_FIELD_LABELS: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  contractorDetails: {
    name: 'Name',
    tradingTitle: 'Trading title',
    address: 'Address',
    postcode: 'Postcode',
    telNo: 'Telephone number',
    registrationNo: 'Registration number',
    branchNo: 'Branch number',
    registrationBody: 'Registration body',
    email: 'Email',
  },
  clientDetails: {
    name: 'Name',
    contractorRefNo: 'Contractor reference',
    address: 'Address',
    addressLine1: 'Address',
    city: 'Town / city',
    postcode: 'Postcode',
    telNo: 'Telephone number',
    phone: 'Telephone number',
    email: 'Email',
    contactPerson: 'Contact person',
  },
  installationDetails: {
    occupier: 'Occupier',
    uprn: 'UPRN',
    address: 'Address',
    addressLine1: 'Address',
    city: 'Town / city',
    postcode: 'Postcode',
    telNo: 'Telephone number',
  },
  part2: {
    purpose: 'Purpose for which this report is required',
    inspectionDates: 'Date(s) on which the inspection and testing was carried out',
    reasonForReport: 'Reason for the report',
    recordsAvailable: 'Records available',
    previousReportAvailable: 'Previous report available',
    previousReportDate: 'Date of previous report',
  },
  part3: {
    generalCondition: 'General condition of the installation (in terms of electrical safety)',
    'premisesDescription.dwelling': 'Description of premises: Domestic',
    'premisesDescription.commercial': 'Description of premises: Commercial',
    'premisesDescription.industrial': 'Description of premises: Industrial',
    'premisesDescription.other': 'Description of premises: Other (include brief description)',
    estimatedAgeYears: 'Estimated age of the electrical installation (years)',
    'evidenceOfAlterations.present': 'Evidence of additions or alterations',
    'evidenceOfAlterations.estimatedAgeYears': 'If yes, estimated age of additions or alterations (years)',
    overallAssessment: 'Overall assessment of the installation in terms of its suitability for continued use',
  },
  part4: {
    'recommendation.nextInspectionDate': 'Recommended date of the next inspection and test',
    'recommendation.reason': 'Reason for the recommendation',
  },
  part6: {
    inspectionStandardDate: 'BS 7671:2018 amended to (date)',
    agreedWith: 'Agreed with',
    extentOfInstallationCovered: 'Extent of the electrical installation covered by this report',
    extentOfSampling: 'Extent of sampling',
    agreedLimitations: 'Agreed limitations including the reasons (see Regulation 653.2)',
    operationalLimitations: 'Operational limitations including the reasons',
    generalAdditionalNotes: 'Additional notes',
    additionalNotes: 'Additional notes',
  },
  part7: {
    ...prefixed('systemTypeAndEarthing', SYSTEM_TYPES),
    ...prefixed('liveConductors', LIVE_CONDUCTORS),
    confirmationSupplyPolarity: 'Confirmation of supply polarity',
    otherSourcesSupplyPageNo: 'Other sources of supply (as detailed on attached schedule page)',
    'supplyParameters.nominalVoltageLinesV': 'Nominal voltage, U (V)',
    'supplyParameters.nominalVoltageLineToEarthV': 'Nominal voltage, U₀ (V)',
    'supplyParameters.nominalFrequencyHz': 'Nominal frequency, f (Hz)',
    'supplyParameters.prospectiveFaultCurrentPfcKA': 'Prospective fault current, Ipf (kA)',
    'supplyParameters.externalEarthFaultLoopImpedanceZeOhms': 'External earth fault loop impedance, Ze (Ω)',
    'supplyProtectiveDevice.bsEn': 'Supply protective device: BS (EN)',
    'supplyProtectiveDevice.type': 'Supply protective device: Type',
    'supplyProtectiveDevice.ratedCurrentA': 'Supply protective device: Rated current (A)',
    'supplyProtectiveDevice.breakingCapacityKa': 'Supply protective device: Short-circuit capacity (kA)',
  },
  part8: {
    maximumDemandLoad: 'Maximum demand (load)',
    maximumDemandUnit: 'Maximum demand unit',
    'meansOfEarthing.distributorFacility': "Means of earthing: Distributor's facility",
    'meansOfEarthing.installationEarthElectrode': 'Means of earthing: Installation earth electrode',
    'meansOfEarthing.type': 'Earth electrode: Type (e.g. rod(s), tape etc)',
    'meansOfEarthing.location': 'Earth electrode: Location',
    'meansOfEarthing.resistanceToEarthOhms': 'Earth electrode: Resistance to Earth (Ω)',
    earthElectrodeMeasurementBasis: 'Earth electrode resistance recorded as',
    ...prefixed('earthingConductor', Object.fromEntries(Object.entries(CONDUCTOR).map(([k, v]) => [k, `Earthing conductor: ${v}`]))),
    ...prefixed('protectiveBondingConductors', Object.fromEntries(Object.entries(CONDUCTOR).map(([k, v]) => [k, `Main protective bonding conductors: ${v}`]))),
    ...prefixed(
      'protectiveBondingConnections',
      Object.fromEntries(Object.entries(BONDED_SERVICES).map(([k, v]) => [k, `Main protective bonding of extraneous-conductive-parts: ${v}`])),
    ),
    'mainSwitch.location': 'Main switch / switch-fuse / circuit-breaker / RCD: Location',
    'mainSwitch.bsEn': 'Main switch: BS (EN)',
    'mainSwitch.type': 'Main switch: Type',
    'mainSwitch.poles': 'Main switch: Number of poles',
    'mainSwitch.currentRatingA': 'Main switch: Current rating (A)',
    'mainSwitch.voltageRatingV': 'Main switch: Voltage rating (V)',
    'mainSwitch.ratingSettingA': 'Main switch: Fuse / device rating or setting (A)',
    'mainSwitch.breakingCapacityKa': 'Main switch: Short-circuit capacity (kA)',
    'mainSwitchRcd.ratedResidualCurrentIΔn': 'RCD (if main switch): Rated residual operating current, IΔn (mA)',
    'mainSwitchRcd.rcdType': 'RCD (if main switch): Type',
    'mainSwitchRcd.measuredOperatingTimeMs': 'RCD (if main switch): Measured operating time (ms)',
    'mainSwitchRcd.ratedTimeDelayMs': 'RCD (if main switch): Rated time delay (ms)',
    'mainSwitchRcd.breakingCapacityKa': 'RCD (if main switch): Short-circuit capacity (kA)',
  },
  part11b: {
    circuitsEquipmentVulnerable: 'Details of circuits and/or installed equipment vulnerable to damage when testing',
    'testInstruments.multiFunctionSN': 'Test instrument serial number: Multi-functional',
    'testInstruments.continuitySN': 'Test instrument serial number: Continuity',
    'testInstruments.insulationResistanceSN': 'Test instrument serial number: Insulation resistance',
    'testInstruments.earthFaultLoopImpedanceSN': 'Test instrument serial number: Earth fault loop impedance',
    'testInstruments.earthElectrodeResistanceSN': 'Test instrument serial number: Earth electrode resistance',
    'testInstruments.rcdSN': 'Test instrument serial number: RCD',
    'wiringCodes.other': 'Other wiring types',
  },
};

/** Stored members that are working state of the editor, not content of the certificate. */
const NOT_PRINTED: Readonly<Record<string, readonly string[]>> = {
  part6: ['additionalNotesMode', 'materialsChecklist', 'certificateRevision'],
  part11b: ['testInstruments.equipmentSources'],
};

/** Status values of Parts 7 and 8: ✓ for satisfactory, the code or "N/A" otherwise. */
function statusText(value: Json): string {
  return value === true ? '✓' : show(value);
}

/**
 * The fields of one part in the model form's words: known paths first, in the form's order,
 * then every other stored leaf under a label made from its key.
 */
export function eicrPartFields(part: keyof typeof EICR_FIELD_LABELS, value: JsonObject): [string, string][] {
  const labels = EICR_FIELD_LABELS[part] ?? {};
  const skip = NOT_PRINTED[part] ?? [];
  const leaves = new Map<string, Json>();
  const walk = (node: Json, path: string) => {
    if (skip.includes(path)) return;
    if (isObject(node)) {
      for (const [key, inner] of Object.entries(node)) walk(inner, path ? `${path}.${key}` : key);
    } else {
      leaves.set(path, node);
    }
  };
  walk(value, '');
  const out: [string, string][] = [];
  for (const [path, label] of Object.entries(labels)) {
    if (!leaves.has(path)) continue;
    const text = statusText(leaves.get(path)!);
    leaves.delete(path);
    // The two notes fields hold the same text once a report is locked; print it once.
    if (text !== '' && !out.some(([l, t]) => l === label && t === text)) out.push([label, text]);
  }
  for (const [path, inner] of leaves) {
    const nested = flatten(inner, path.split('.').map(humanise).join(' › '));
    for (const [label, text] of nested) if (text !== '') out.push([label, text]);
  }
  return out;
}
