// The printed wording of the EICR's Parts 1 to 8 and 11B: the section titles of the model
// form and the label of every field the EICR editor records, by its path inside the part.
// A key the table does not know still prints, under a label made from its name, so nothing
// stored is ever left off the certificate.
import type {JsonObject} from './common.ts';
import {labelledFields, type PartFieldOptions} from './pieces.ts';

export const EICR_PART_TITLES = {
  client: 'Part 1: Details of the person ordering the report',
  reason: 'Part 2: Reason for producing this report',
  installation: 'Part 3: Details of the installation which is the subject of this report',
  extent: 'Part 4: Extent and limitations of inspection and testing',
  summary: 'Part 5: Summary of the condition of the installation',
  recommendations: 'Part 6: Recommendations',
  declaration: 'Part 7: Declaration',
  observations: 'Part 8: Observations',
  supply: 'Part 9: Supply characteristics and earthing arrangements',
  particulars: 'Part 10: Particulars of installation referred to in this report',
  inspections: 'Part 11: Schedule of inspections',
  circuits: 'Part 12: Schedule of circuit details and test results',
  testResults: 'Part 13: Schedule of test results',
  guidance: 'Guidance for the recipient of this report',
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
  board: {
    designation: 'Designation',
    location: 'Location',
    zdbOhms: 'Zdb (Ω)',
    ipfAtDbkA: 'Ipf (kA)',
    supplyPolarityConfirmed: 'Supply polarity confirmed',
    phaseSequenceConfirmed: 'Phase sequence confirmed',
    spdDetails: 'SPD details',
    statusIndicatorChecked: 'SPD status indicator checked',
    supplyFrom: 'Supply to board is from',
    maximumZsSource: 'Source of maximum Zs',
    'overcurrentProtectiveDevice.bsEn': 'Overcurrent device: BS (EN)',
    'overcurrentProtectiveDevice.type': 'Overcurrent device: Type',
    'overcurrentProtectiveDevice.nominalVoltageV': 'Overcurrent device: Nominal voltage (V)',
    'overcurrentProtectiveDevice.ratingA': 'Overcurrent device: Rating (A)',
    'overcurrentProtectiveDevice.numberOfPhases': 'Overcurrent device: Number of phases',
    'associatedRcd.bsEn': 'RCD: BS (EN)',
    'associatedRcd.type': 'RCD: Type',
    'associatedRcd.ratingA': 'RCD: Rating (A)',
    'associatedRcd.operatingCurrentMa': 'RCD: IΔn (mA)',
    'associatedRcd.numberOfPoles': 'RCD: Number of poles',
    'associatedRcd.operatingTimeMs': 'RCD: Operating time (ms)',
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

/**
 * The fields of one part in the model form's words: known paths first, in the form's order,
 * then every other stored leaf under a label made from its key. With `complete`, every known
 * row prints, blank where nothing was entered, as the model form's tables do. A label two
 * stored keys share prints once.
 */
export function eicrPartFields(part: keyof typeof EICR_FIELD_LABELS, value: JsonObject, options: PartFieldOptions = {}): [string, string][] {
  return labelledFields(EICR_FIELD_LABELS[part] ?? {}, value, options, NOT_PRINTED[part] ?? []);
}
