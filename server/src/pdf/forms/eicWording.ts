// The printed wording of the Electrical Installation Certificate and its Scottish variant,
// the Certificate of Construction: part headings, the declaration texts as the editor shows
// them, and the label of every field the editor records, by its path inside the part.
import {amendmentDateText, designRegulations, part4aRegulations, workRegulations} from '../../../../web/certificates/eic/declarations/declarationRules.ts';
import {EICR_FIELD_LABELS} from './eicrWording.ts';

export type EicKind = 'EIC' | 'COC';

export function eicPartTitles(kind: EicKind) {
  const declarationPart = kind === 'COC' ? 'Part 4' : 'Part 4B';
  return {
    details: 'Part 1: Details of the contractor, client and installation',
    work: `Part 2: Details of the electrical work covered by this ${kind === 'COC' ? 'Certificate of Construction' : 'Installation Certificate'}`,
    construction: 'Part 3: Construction certification',
    single: 'Part 4A: Declaration for the electrical installation work',
    declarations: `${declarationPart}: Declaration for the electrical installation work`,
    nextInspection: 'Next inspection',
    supply: 'Part 5: Supply characteristics and earthing arrangements',
    particulars: 'Part 6: Particulars of installation referred to in this certificate',
    comments: 'Part 3: Comments on the existing installation',
    inspections: 'Part 7: Schedule of items inspected',
    circuits: 'Schedule of circuit details and test results',
    testResults: 'Schedule of test results',
    guidance: 'Guidance for the recipient of this certificate',
  } as const;
}

/** The headings an EIC or COC prints, in the order it prints them. */
export function eicPartOrder(kind: EicKind, single = false): string[] {
  const t = eicPartTitles(kind);
  const declarations = kind === 'COC' ? [t.construction, t.declarations] : [...(single ? [t.single] : []), t.declarations];
  const comments = kind === 'COC' ? [] : [t.comments];
  return [t.details, t.work, ...declarations, t.nextInspection, t.supply, t.particulars, ...comments, t.inspections, t.circuits, t.testResults, t.guidance];
}

const STANDARD = (date: string) => `BS 7671: 2018 amended to ${date} (date)`;

/** The declarations in the editor's words, the amendment date and the regulations filled in. */
export function declarationTexts(amendmentDate: unknown, am4: boolean) {
  const date = amendmentDateText(amendmentDate);
  const departures = 'except for the departures, if any, detailed on attached page(s) (N/A)';
  return {
    single:
      'I, being the person responsible for the design, construction, inspection and testing of the electrical installation, particulars of which are described in PART 2, ' +
      'having exercised reasonable skill and care when carrying out the design, construction, inspection and testing, hereby CERTIFY that the design, construction, ' +
      'inspection and testing for which I have been responsible is to the best of my knowledge and belief in accordance with ' +
      `${STANDARD(date)} except for recorded departures under Regulations 120.3,${part4aRegulations(am4)}:`,
    design:
      'I/We being the person(s) responsible for the design of the electrical installation, particulars of which are described in PART 2, having exercised reasonable skill ' +
      'and care when carrying out the design, hereby CERTIFY that the design work for which I/we have been responsible is to the best of my/our knowledge and belief in ' +
      `accordance with ${STANDARD(date)} ${departures} ${designRegulations(am4)}`,
    construction:
      'I, being the person responsible for the construction of the electrical installation, particulars of which are described in PART 2, having exercised reasonable skill ' +
      'and care when carrying out the construction, hereby CERTIFY that the said work for which I have been responsible is, to the best of my knowledge and belief, in ' +
      `accordance with ${STANDARD(date)} ${departures} ${workRegulations(am4)}`,
    inspection:
      'I, being the person responsible for the inspection and testing of the electrical installation, particulars of which are described in PART 2, having exercised ' +
      'reasonable skill and care when carrying out the inspection and testing, hereby CERTIFY that the said work for which I have been responsible is to the best of my ' +
      `knowledge and belief in accordance with ${STANDARD(date)} ${departures} ${workRegulations(am4)}`,
    liability: 'The extent of liability of the signatories is limited to the work detailed in PART 2.',
    approvedCertifier:
      'The approved certifier confirms that the electrical work described in Part 2 meets the relevant requirements of the Building (Scotland) Regulations 2004 and that they are registered to certify this work.',
    certificationCoordinator:
      'The co-ordinator confirms that the Part 3A signatory is an approved certifier and that the approved body is registered to provide this certification service.',
    nextInspection:
      'I/We, being the designer(s) of the electrical installation, RECOMMEND that this installation is further inspected and tested by the date shown.',
    nextInspectionNote: 'The proposed date for the next inspection should take into consideration any legislative or licensing requirements.',
  };
}

/** A party's particulars beside their signature, by key. */
export const PARTY_LABELS: Readonly<Record<string, string>> = {
  organisation: 'Organisation',
  registrationNo: 'Registration number',
  address: 'Address',
  postcode: 'Postcode',
  telNo: 'Telephone number',
};

/** Keys that only the AM4 forms record; on an AM3 certificate they print only when stored. */
export const AM4_ONLY = new Set([
  'part2.continuationPageNos',
  'part2.attachedScheduleCount',
  'part3.continuationPageNos',
  'part4a.departureDetails',
  'part4a.departurePageNos',
  'part4a.riskAssessmentPageNos',
  'design.departurePageNos',
  'design.riskAssessmentPageNos',
  'construction.departurePageNos',
  'inspection.departurePageNos',
  'part5.systemTypeAndEarthing.tncsPme',
  'part5.systemTypeAndEarthing.tncsPnb',
  'part5.supplyProtectiveDevice.breakingCapacityKa',
  'part5.otherSourcesPageNos',
  'part6.maximumDemandUnit',
  'part6.earthElectrodeMeasurementBasis',
  'part6.mainSwitch.overcurrentDeviceType',
  'part6.mainSwitch.otherDeviceType',
  'part6.mainSwitch.breakingCapacityKa',
  'part6.rcdAsMainSwitch.breakingCapacityKa',
]);
/** Keys that only the AM3 forms record. */
export const AM3_ONLY = new Set(['part5.systemTypeAndEarthing.tncs']);

const CONDUCTOR = (name: string): Record<string, string> => ({
  material: `${name}: Conductor material`,
  csaMm2: `${name}: Conductor csa (mm²)`,
  connectionContinuityVerified: `${name}: Connection / continuity verified`,
});
const prefixed = (prefix: string, labels: Readonly<Record<string, string>>) =>
  Object.fromEntries(Object.entries(labels).map(([key, label]) => [`${prefix}.${key}`, label]));

/** Field labels by part and dotted path. */
export const EIC_FIELD_LABELS: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  contractorDetails: EICR_FIELD_LABELS.contractorDetails!,
  clientDetails: EICR_FIELD_LABELS.clientDetails!,
  installationDetails: EICR_FIELD_LABELS.installationDetails!,
  part2: {
    dateWorksCompleted: 'Date works completed',
    'installationType.new': 'Type of work: New installation',
    'installationType.addition': 'Type of work: An addition to an existing installation',
    'installationType.alteration': 'Type of work: An alteration to an existing installation',
    'installationType.replacementDistributionBoard': 'Type of work: Replacement distribution board',
    descriptionExtent: 'Description and extent of the installation covered by this certificate',
    continuationPageNos: 'Continuation page number(s)',
  },
  cocPart2: {
    attachedScheduleCount: 'Number of attached circuit / test schedules',
    'buildingUse.domestic': 'Building use: Domestic',
    'buildingUse.nonDomestic': 'Building use: Non-domestic',
    'multiplot.isMultiplot': 'Part of a multiplot',
    'multiplot.plotNumber': 'Plot number',
    'multiplot.plotCount': 'Number of plots',
    'multiplot.isFinalPlot': 'Final plot',
    'buildingWarrant.applicationMade': 'Building warrant application made',
    'buildingWarrant.warrantNumber': 'Building warrant number',
    'buildingWarrant.verifier': 'Building warrant verifier',
  },
  part3: {
    commentsOnExistingInstallation: 'Comments on existing installation',
    continuationPageNos: 'Continuation page number(s)',
  },
  part4aOptions: {
    permittedException: 'Permitted exception applied (411.3.3)',
    riskAssessmentAttached: 'Risk assessment attached',
    departureDetails: 'Departure details',
    departurePageNos: 'Departure page number(s)',
    riskAssessmentPageNos: 'Risk assessment page number(s)',
  },
  designOptions: {
    permittedException: 'Permitted exception applied (411.3.3)',
    riskAssessmentAttached: 'Risk assessment attached',
    departurePageNos: 'Design departure page number(s)',
    riskAssessmentPageNos: 'Design risk assessment page number(s)',
  },
  part5: {
    ...prefixed('systemTypeAndEarthing', {
      tnc: 'System type and earthing: TN-C',
      tns: 'System type and earthing: TN-S',
      tncs: 'System type and earthing: TN-C-S',
      tncsPme: 'System type and earthing: TN-C-S (PME)',
      tncsPnb: 'System type and earthing: TN-C-S (PNB)',
      tt: 'System type and earthing: TT',
      it: 'System type and earthing: IT',
    }),
    ...prefixed('liveConductors', {
      ac_1ph_2w: 'Live conductors: a.c. 1-phase, 2-wire',
      ac_2ph_3w: 'Live conductors: a.c. 2-phase, 3-wire',
      ac_3ph_3w: 'Live conductors: a.c. 3-phase, 3-wire',
      ac_3ph_4w: 'Live conductors: a.c. 3-phase, 4-wire',
      dc_2w: 'Live conductors: d.c. 2-wire',
      dc_3w: 'Live conductors: d.c. 3-wire',
      other: 'Live conductors: Other',
    }),
    supplyPolarityConfirmed: 'Confirmation of supply polarity',
    otherSourcesOfSupply: 'Other sources of supply',
    otherSourcesPageNos: 'Other sources of supply: page number(s)',
    'supplyParameters.nominalVoltageBetweenLinesV': 'Nominal voltage, U (V)',
    'supplyParameters.nominalVoltageToEarthV': 'Nominal voltage, U₀ (V)',
    'supplyParameters.nominalFrequencyHz': 'Nominal frequency, f (Hz)',
    'supplyParameters.prospectiveFaultCurrentIpfKA': 'Prospective fault current, Ipf (kA)',
    'supplyParameters.earthFaultLoopImpedanceZeOhms': 'External earth fault loop impedance, Ze (Ω)',
    'supplyProtectiveDevice.bsEn': 'Supply protective device: BS (EN)',
    'supplyProtectiveDevice.type': 'Supply protective device: Type',
    'supplyProtectiveDevice.ratedCurrentA': 'Supply protective device: Rated current (A)',
    'supplyProtectiveDevice.breakingCapacityKa': 'Supply protective device: Short-circuit capacity (kA)',
  },
  part6: {
    maximumDemandLoad: 'Maximum demand (load)',
    maximumDemandUnit: 'Maximum demand unit',
    'meansOfEarthing.distributorFacility': "Means of earthing: Distributor's facility",
    'meansOfEarthing.installationEarthElectrode': 'Means of earthing: Installation earth electrode(s)',
    earthElectrodeType: 'Earth electrode: Type (e.g. rod(s), tape etc)',
    earthElectrodeLocation: 'Earth electrode: Location',
    electrodeResistanceToEarthOhms: 'Earth electrode: Resistance to Earth (Ω)',
    earthElectrodeMeasurementBasis: 'Earth electrode resistance recorded as',
    ...prefixed('earthingConductor', CONDUCTOR('Earthing conductor')),
    ...prefixed('protectiveBondingConductors', CONDUCTOR('Main protective bonding conductors')),
    ...prefixed('bondingConnections', {
      waterInstallationPipes: 'Main protective bonding of extraneous-conductive-parts: Water installation pipes',
      gasInstallationPipes: 'Main protective bonding of extraneous-conductive-parts: Gas installation pipes',
      structuralSteel: 'Main protective bonding of extraneous-conductive-parts: Structural steel',
      oilInstallationPipes: 'Main protective bonding of extraneous-conductive-parts: Oil installation pipes',
      lightningProtection: 'Main protective bonding of extraneous-conductive-parts: Lightning protection',
      other: 'Main protective bonding of extraneous-conductive-parts: Other (state)',
    }),
    'mainSwitch.location': 'Main switch / switch-fuse / circuit-breaker / RCD: Location',
    'mainSwitch.bsEn': 'Main switch: BS (EN)',
    'mainSwitch.type': 'Main switch: Type',
    'mainSwitch.noOfPoles': 'Main switch: Number of poles',
    'mainSwitch.voltageRatingV': 'Main switch: Voltage rating (V)',
    'mainSwitch.currentRatingA': 'Main switch: Current rating (A)',
    'mainSwitch.ratingSettingOfDeviceA': 'Main switch: Fuse / device rating or setting (A)',
    'mainSwitch.overcurrentDeviceType': 'Main switch: Overcurrent device type',
    'mainSwitch.otherDeviceType': 'Main switch: Other device type',
    'mainSwitch.breakingCapacityKa': 'Main switch: Short-circuit capacity (kA)',
    'rcdAsMainSwitch.rcdRatedResidualOperatingCurrentmA': 'RCD (if main switch): Rated residual operating current, IΔn (mA)',
    'rcdAsMainSwitch.rcdType': 'RCD (if main switch): Type',
    'rcdAsMainSwitch.measuredOperatingTimeMs': 'RCD (if main switch): Measured operating time (ms)',
    'rcdAsMainSwitch.ratedTimeDelayMs': 'RCD (if main switch): Rated time delay (ms)',
    'rcdAsMainSwitch.breakingCapacityKa': 'RCD (if main switch): Short-circuit capacity (kA)',
    generalAdditionalNotes: 'Additional notes',
    additionalNotes: 'Additional notes',
  },
};

/** Stored members that are working state of the editor, not content of the certificate. */
export const EIC_NOT_PRINTED: Readonly<Record<string, readonly string[]>> = {
  part6: ['additionalNotesMode'],
};

export const EIC_GUIDANCE: [string, string][] = [
  [
    'What this certificate is for',
    'This certificate confirms that the electrical work described in Part 2 was designed, built, inspected and tested to the standard named in the declarations. ' +
      'It covers only that work: it is not a report on the condition of the rest of the installation, although any comments on the existing installation are recorded on it.',
  ],
  [
    'Who signed it',
    'Each declaration is signed by the person responsible for that part of the work. Where one person was responsible for all of it, a single declaration is signed. ' +
      'The schedules of inspections and of test results that follow are part of the certificate and record what was checked and measured.',
  ],
  [
    'When to have it inspected again',
    'Have the installation inspected and tested again by the date recommended on this certificate, or sooner if it is damaged, altered, or its use or occupier changes.',
  ],
  [
    'Keeping this certificate',
    'Keep this certificate, with any later certificates and reports, in a safe place. Show it to the person who next works on or inspects the installation, ' +
      'and pass it on to a new owner or occupier. Further additions or alterations need a certificate of their own.',
  ],
];
