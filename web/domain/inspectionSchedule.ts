// The EICR schedule of inspections: 10 sections, 78 items and 13 subheadings
// with 62 sub-items (140 answerable entries under 91 references). Its order is
// the order of observation numbers, so this list is stored-data contract.

export interface ScheduleItem {
  id: string;
  ref: string;
  text: string;
  regulation?: string;
  description?: string;
  /** '<section key>.<item key>', or the bare key of item 10.0. */
  path: string;
}

export interface ScheduleSubItem {
  id: string;
  text: string;
  regulation?: string;
  /** The sub-item's key under its subheading. */
  path: string;
}

export interface ScheduleSubheading {
  id: string;
  /** '<ref> <name>': the first word is the reference all sub-items share. */
  title: string;
  path: string;
  isSubheading: true;
  subItems: readonly ScheduleSubItem[];
}

export type ScheduleSectionEntry = ScheduleItem | ScheduleSubheading;

export interface ScheduleSection {
  id: string;
  title: string;
  description: string;
  specialNotice?: string;
  items: readonly ScheduleSectionEntry[];
}

export function isScheduleSubheading(entry: ScheduleSectionEntry): entry is ScheduleSubheading {
  return (entry as ScheduleSubheading).isSubheading === true;
}

/** The reference of a subheading (and of each of its sub-items): the first word of its title. */
export function subheadingRef(subheading: Pick<ScheduleSubheading, 'title'> & {ref?: string}): string {
  return subheading.ref ?? subheading.title.split(/\s+/)[0] ?? '';
}

export const EICR_INSPECTION_SCHEDULE: readonly ScheduleSection[] = [
  {
    id: 'intakeEquipment',
    title: '1.0 Intake equipment (visual inspection only)',
    description: 'Visual inspection of distributor and supplier equipment',
    specialNotice:
      'An outcome against an item in section 1.1, other than access to live parts, should not be used to determine the overall assessment of the installation. Where inadequacies are identified, a cross should be put against the appropriate item and a comment made in Part 5 of this report.',
    items: [
      {
        id: 'intake.distributor',
        title: '1.1 Distributor / supplier intake equipment',
        path: 'intakeEquipment_1_0.distributorSupplierIntake_1_1',
        isSubheading: true,
        subItems: [
          {id: 'intake.distributor.serviceCable', text: 'Service cable', path: 'serviceCable'},
          {id: 'intake.distributor.serviceHead', text: 'Service head', path: 'serviceHead'},
          {id: 'intake.distributor.earthingArrangement', text: 'Earthing arrangement', path: 'earthingArrangement'},
          {id: 'intake.distributor.meterTails', text: 'Meter tails', path: 'meterTails'},
          {id: 'intake.distributor.meteringEquipment', text: 'Metering equipment', path: 'meteringEquipment'},
          {id: 'intake.distributor.isolatorPresent', text: 'Isolator, where present', path: 'isolatorPresent'},
        ],
      },
      {id: 'intake.consumerIsolator', ref: '1.2', text: "Consumer's isolator, where present", path: 'intakeEquipment_1_0.consumerIsolatorPresent_1_2'},
      {id: 'intake.consumerTails', ref: '1.3', text: "Consumer's meter tails", path: 'intakeEquipment_1_0.consumerMeterTails_1_3'},
    ],
  },
  {
    id: 'parallelSwitchedSources',
    title: '2.0 Parallel or switched alternative sources',
    description: 'Generating set arrangements and supply alternatives',
    items: [
      {
        id: 'parallel.switched',
        ref: '2.1',
        text: 'Adequate arrangements where a generating set operates as a switched alternative to the public supply',
        path: 'parallelSwitchedSources_2_0.switchedAlternativeArrangements_2_1',
        regulation: '551.6',
      },
      {
        id: 'parallel.parallel',
        ref: '2.2',
        text: 'Adequate arrangements where a generating set operates in parallel with the public supply',
        path: 'parallelSwitchedSources_2_0.parallelArrangements_2_2',
        regulation: '551.7',
      },
    ],
  },
  {
    id: 'methodsOfProtection',
    title: '3.0 Methods of protection',
    description: 'Automatic disconnection, earthing, and protective measures',
    items: [
      {
        id: 'protection.ads',
        title: '3.1 Automatic disconnection of supply (ADS)',
        path: 'methodsOfProtection_3_0.automaticDisconnectionSupply_3_1',
        isSubheading: true,
        subItems: [
          {
            id: 'protection.ads.mainEarthing',
            text: 'Main earthing / bonding arrangement',
            path: 'mainEarthingBondingArrangement',
            regulation: '411.3; Chap. 54',
          },
          {id: 'protection.ads.presenceEarthing', text: 'Presence of earthing arrangement', path: 'distributorEarthingOrElectrodePresent'},
          {
            id: 'protection.ads.earthingConductorSize',
            text: 'Adequacy of earthing conductor size',
            path: 'earthingConductorSizeAdequate',
            regulation: '542.3; 543.1.1',
          },
          {
            id: 'protection.ads.earthingConnections',
            text: 'Adequacy of earthing conductor connections',
            path: 'earthingConductorConnectionsAdequate',
            regulation: '542.3.2',
          },
          {
            id: 'protection.ads.earthingAccessibility',
            text: 'Accessibility of earthing conductor connections',
            path: 'earthingConductorConnectionsAccessible',
            regulation: '543.3.2',
          },
          {
            id: 'protection.ads.bondingSize',
            text: 'Adequacy of main protective bonding conductor sizes',
            path: 'mainProtectiveBondingSizeAdequate',
            regulation: '544.1.1',
          },
          {
            id: 'protection.ads.bondingLocation',
            text: 'Adequacy and location of main protective bonding conductor connections',
            path: 'mainProtectiveBondingLocationAdequate',
            regulation: '544.1.2',
          },
          {
            id: 'protection.ads.bondingAccessibility',
            text: 'Accessibility of all protective bonding connections',
            path: 'allProtectiveBondingConnectionsAccessible',
            regulation: '543.3.2',
          },
          {
            id: 'protection.ads.labels',
            text: 'Provision of earthing / bonding labels at all appropriate locations',
            path: 'earthingBondingLabelsPresent',
            regulation: '514.13.1',
          },
        ],
      },
      {id: 'protection.felv', ref: '3.2', text: 'FELV requirements satisfied', path: 'methodsOfProtection_3_0.felvRequirements_3_2', regulation: '411.7'},
      {
        id: 'protection.other',
        title: '3.3 Other methods of protection',
        path: 'methodsOfProtection_3_0.otherMethodsProtection_3_3',
        isSubheading: true,
        subItems: [
          {id: 'protection.other.nonConducting', text: 'Non-conducting location', path: 'nonConductingLocation', regulation: '418.1'},
          {id: 'protection.other.earthFreeBonding', text: 'Earth-free equipotential bonding', path: 'earthFreeLocalEquipotentialBonding', regulation: '418.2'},
          {id: 'protection.other.electricalSeparation', text: 'Electrical separation', path: 'electricalSeparation', regulation: '413; 418.3'},
          {id: 'protection.other.doubleInsulation', text: 'Double insulation', path: 'doubleInsulation', regulation: '412'},
          {id: 'protection.other.reinforcedInsulation', text: 'Reinforced insulation', path: 'reinforcedInsulation', regulation: '412'},
          {id: 'protection.other.adsNotFeasible', text: 'ADS not feasible provisions', path: 'adsNotFeasibleProvisions', regulation: '419'},
        ],
      },
    ],
  },
  {
    id: 'distributionEquipment',
    title: '4.0 Distribution equipment',
    description: 'Working space, accessibility, and equipment adequacy',
    items: [
      {
        id: 'distribution.workingSpace',
        ref: '4.1',
        text: 'Adequacy of working space / accessibility to equipment',
        path: 'distributionEquipment_4_0.adequacyOfWorkingSpace_4_1',
        regulation: '132.12; 513.1',
      },
      {
        id: 'distribution.securityOfFixing',
        ref: '4.2',
        text: 'Security of fixing',
        path: 'distributionEquipment_4_0.securityOfFixing_4_2',
        regulation: '134.1.1',
      },
      {
        id: 'distribution.conditionInsulationLiveParts',
        ref: '4.3',
        text: 'Condition of insulation of live parts',
        path: 'distributionEquipment_4_0.conditionInsulationLiveParts_4_3',
        regulation: '416.1',
      },
      {
        id: 'distribution.barriersEnclosures',
        ref: '4.4',
        text: 'Adequacy / security of barriers or enclosures',
        path: 'distributionEquipment_4_0.adequacySecurityBarriersEnclosures_4_4',
        regulation: '416.2.3',
      },
      {
        id: 'distribution.enclosureIpRating',
        ref: '4.5',
        text: 'Condition of enclosure(s) in terms of IP rating, etc.',
        path: 'distributionEquipment_4_0.conditionEnclosureIpRating_4_5',
        regulation: '416.2',
      },
      {
        id: 'distribution.enclosureFireRating',
        ref: '4.6',
        text: 'Condition of enclosure(s) in terms of fire rating, etc.',
        path: 'distributionEquipment_4_0.conditionEnclosureFireRating_4_6',
        regulation: '421.1.201; 421.1.6; 526.5',
      },
      {
        id: 'distribution.enclosureNotDamaged',
        ref: '4.7',
        text: 'Enclosure not damaged / deteriorated so as to impair safety',
        path: 'distributionEquipment_4_0.enclosureNotDamaged_4_7',
        regulation: '651.2',
      },
      {
        id: 'distribution.obstacles',
        ref: '4.8',
        text: 'Presence and effectiveness of obstacles',
        path: 'distributionEquipment_4_0.presenceEffectivenessObstacles_4_8',
        regulation: '417.2',
      },
      {
        id: 'distribution.mainSwitchesLinked',
        ref: '4.9',
        text: 'Presence of main switch(es), linked where required',
        path: 'distributionEquipment_4_0.presenceMainSwitchesLinked_4_9',
        regulation: '462.1; 462.1.201; 462.2',
      },
      {
        id: 'distribution.operationMainSwitches',
        ref: '4.10',
        text: 'Operation of main switch(es) (functional check)',
        path: 'distributionEquipment_4_0.operationMainSwitchesFunctional_4_10',
        regulation: '643.10',
      },
      {
        id: 'distribution.manualOperationDevices',
        ref: '4.11',
        text: 'Manual operation of circuit-breakers, RCDs and AFDDs to prove functionality',
        path: 'distributionEquipment_4_0.manualOperationCbRcdAfdd_4_11',
        regulation: '643.10',
      },
      {
        id: 'distribution.rcdIntegralTestButtonCheck',
        ref: '4.12',
        text: 'Confirmation that integral test button / switch causes RCD(s) to trip when operated (functional check)',
        path: 'distributionEquipment_4_0.rcdIntegralTestButtonCheck_4_12',
        regulation: '643.10',
      },
      {
        id: 'distribution.rcdsFaultProtection',
        ref: '4.13',
        text: 'RCD(s) provided for fault protection - includes RCBOs',
        path: 'distributionEquipment_4_0.rcdsForFaultProtection_4_13',
        regulation: '411.4.204; 411.4.5; 411.5.2; 531.2',
      },
      {
        id: 'distribution.rcdsAdditionalProtection',
        ref: '4.14',
        text: 'RCD(s) provided for additional protection / requirements, where required - includes RCBOs',
        path: 'distributionEquipment_4_0.rcdsForAdditionalProtection_4_14',
        regulation: '411.3.3; 415.1',
      },
      {
        id: 'distribution.rcdSixMonthlyNotice',
        ref: '4.15',
        text: 'Presence of RCD six-monthly test notice, where required',
        path: 'distributionEquipment_4_0.rcdSixMonthlyTestNotice_4_15',
        regulation: '514.12.2',
      },
      {
        id: 'distribution.afddIntegralTestButtonCheck',
        ref: '4.16',
        text: 'Confirmation that integral test button / switch, where present, causes AFDD to trip when operated',
        path: 'distributionEquipment_4_0.afddIntegralTestButtonCheck_4_16',
        regulation: '643.10',
      },
      {
        id: 'distribution.diagramsChartsSchedules',
        ref: '4.17',
        text: 'Presence of diagrams, charts or schedules at or near equipment, where required',
        path: 'distributionEquipment_4_0.presenceDiagramsChartsSchedules_4_17',
        regulation: '514.9.1',
      },
      {
        id: 'distribution.alternativeSupplyWarning',
        ref: '4.18',
        text: 'Presence of alternative supply warning notice at or near equipment, where required',
        path: 'distributionEquipment_4_0.presenceAlternativeSupplyWarning_4_18',
        regulation: '514.15',
      },
      {
        id: 'distribution.nextInspectionLabel',
        ref: '4.19',
        text: 'Presence of next inspection recommendation label, where required',
        path: 'distributionEquipment_4_0.presenceNextInspectionLabel_4_19',
        regulation: '514.12.1',
      },
      {
        id: 'distribution.otherLabelling',
        ref: '4.20',
        text: 'Presence of other required labelling (please specify)',
        path: 'distributionEquipment_4_0.presenceOtherRequiredLabelling_4_20',
        regulation: '514',
      },
      {
        id: 'distribution.compatibilityProtectiveDevices',
        ref: '4.21',
        text: 'Compatibility of protective devices, bases and other components; correct type and rating (no signs of unacceptable thermal damage, arcing or overheating)',
        path: 'distributionEquipment_4_0.compatibilityProtectiveDevicesBases_4_21',
        regulation: '432; 433; 434',
      },
      {
        id: 'distribution.singlePoleSwitching',
        ref: '4.22',
        text: 'Single-pole switching or protective devices in line conductors only',
        path: 'distributionEquipment_4_0.singlePoleSwitchingInLine_4_22',
        regulation: '132.14.1; 530.3.3',
      },
      {
        id: 'distribution.mechanicalDamageProtection',
        ref: '4.23',
        text: 'Protection against mechanical damage where cables enter equipment',
        path: 'distributionEquipment_4_0.protectionAgainstMechanicalDamageCablesEntry_4_23',
        regulation: '522.8.1; 522.8.5; 522.8.11',
      },
      {
        id: 'distribution.electromagneticEffectsProtection',
        ref: '4.24',
        text: 'Protection against electromagnetic effects where cables enter ferromagnetic enclosures',
        path: 'distributionEquipment_4_0.protectionAgainstElectromagneticEffectsFerroEnclosures_4_24',
        regulation: '521.5.1',
      },
      {
        id: 'distribution.conductorConnectionsSecure',
        ref: '4.25',
        text: 'Confirmation that ALL conductor connections, including connections to busbars, are correctly located in terminals and are tight and secure',
        path: 'distributionEquipment_4_0.conductorConnectionsTightSecure_4_25',
        regulation: '526.1',
      },
    ],
  },
  {
    id: 'distributionCircuits',
    title: '5.0 Distribution circuits',
    description: 'Circuit protection, conductors, and connections',
    items: [
      {
        id: 'distCircuits.identificationConductors',
        ref: '5.1',
        text: 'Identification of conductors',
        path: 'distributionCircuits_5_0.identificationConductors_5_1',
        regulation: '514.3',
      },
      {
        id: 'distCircuits.cablesCorrectlySupported',
        ref: '5.2',
        text: 'Cables correctly supported throughout their run',
        path: 'distributionCircuits_5_0.cablesCorrectlySupported_5_2',
        regulation: '521.10.202; 522.8.5',
      },
      {
        id: 'distCircuits.conditionInsulationLiveParts',
        ref: '5.3',
        text: 'Condition of insulation of live parts',
        path: 'distributionCircuits_5_0.conditionInsulationLiveParts_5_3',
        regulation: '416.1',
      },
      {
        id: 'distCircuits.nonSheathedCablesProtected',
        ref: '5.4',
        text: 'Non-sheathed cables protected by enclosure in conduit, ducting or trunking',
        path: 'distributionCircuits_5_0.nonSheathedCablesProtected_5_4',
        regulation: '521.10.1',
      },
      {
        id: 'distCircuits.suitabilityContainmentSystems',
        ref: '5.5',
        text: 'Suitability of containment systems for continued use (including flexible conduit)',
        path: 'distributionCircuits_5_0.suitabilityContainmentSystems_5_5',
        regulation: '522',
      },
      {
        id: 'distCircuits.cablesCorrectlyTerminated',
        ref: '5.6',
        text: 'Cables correctly terminated / connected in enclosures / accessories',
        path: 'distributionCircuits_5_0.cablesCorrectlyTerminated_5_6',
        regulation: '526.5; 526.8',
      },
      {
        id: 'distCircuits.cablesExaminedDamage',
        ref: '5.7',
        text: 'Cables examined for signs of thermal and mechanical damage during installation',
        path: 'distributionCircuits_5_0.cablesExaminedThermalMechanicalDamage_5_7',
        regulation: '522.6; 522.8',
      },
      {
        id: 'distCircuits.adequacyCablesCapacity',
        ref: '5.8',
        text: 'Adequacy of cables for current-carrying capacity with regard to the type and nature of installation',
        path: 'distributionCircuits_5_0.adequacyCablesCurrentCarryingCapacity_5_8',
        regulation: 'Sec. 523',
      },
      {
        id: 'distCircuits.adequacyProtectiveDevicesFault',
        ref: '5.9',
        text: 'Adequacy of protective devices: type and fault current rating for fault protection',
        path: 'distributionCircuits_5_0.adequacyProtectiveDevicesFaultProtection_5_9',
        regulation: '434.5.1; 533.1',
      },
      {
        id: 'distCircuits.presenceAdequacyCpc',
        ref: '5.10',
        text: 'Presence and adequacy of circuit protective conductors (CPC), including live and CPC csa ratio',
        path: 'distributionCircuits_5_0.presenceAdequacyCpc_5_10',
        regulation: 'Sec. 543',
      },
      {
        id: 'distCircuits.coordinationConductorsOverload',
        ref: '5.11',
        text: 'Coordination between conductors and overload protective devices',
        path: 'distributionCircuits_5_0.coordinationConductorsOverloadDevices_5_11',
        regulation: '433.1; Sec. 533',
      },
      {
        id: 'distCircuits.cableInstallationMethods',
        ref: '5.12',
        text: 'Cable installation methods / practices appropriate to the type and nature of the installation and external influences',
        path: 'distributionCircuits_5_0.cableInstallationMethodsPractices_5_12',
        regulation: 'Sec. 522',
      },
      {
        id: 'distCircuits.cableSuitableDirectSunlight',
        ref: '5.13',
        text: 'Cables suitable for direct sunlight',
        path: 'distributionCircuits_5_0.cableSuitableDirectSunlight_5_13',
        regulation: '522.11.1',
      },
      {
        id: 'distCircuits.cablesConcealedProtected',
        title: '5.14 Cables concealed in walls / partitions or in floors / ceilings, protected against damage from penetration of screws, nails, etc.',
        path: 'distributionCircuits_5_0.cablesConcealedProtected_5_14',
        isSubheading: true,
        subItems: [
          {
            id: 'distCircuits.cablesConcealed.installedInPrescribedZones',
            text: 'Installed in prescribed zones',
            path: 'installedInPrescribedZones',
            regulation: '522.6.202',
          },
          {
            id: 'distCircuits.cablesConcealed.incorporatingEarthedArmourSheath',
            text: 'Incorporating earthed armour or metallic sheath, or run in earthed conduit, trunking or ducting',
            path: 'incorporatingEarthedArmourSheathEtc',
            regulation: '522.6.203',
          },
        ],
      },
      {
        id: 'distCircuits.provisionFireBarriers',
        ref: '5.15',
        text: 'Provision of fire barriers, sealing arrangements and protection against thermal effects',
        path: 'distributionCircuits_5_0.provisionFireBarriersSealingThermal_5_15',
        regulation: 'Sec. 527',
      },
      {
        id: 'distCircuits.band2CablesSegregated',
        ref: '5.16',
        text: 'Band II cables segregated / separated from Band I cables',
        path: 'distributionCircuits_5_0.band2CablesSegregatedBand1_5_16',
        regulation: '528.1',
      },
      {
        id: 'distCircuits.cablesSegregatedNonElectrical',
        ref: '5.17',
        text: 'Cables segregated / separated from non-electrical services',
        path: 'distributionCircuits_5_0.cablesSegregatedNonElectricalServices_5_17',
        regulation: '528.3',
      },
      {
        id: 'distCircuits.conditionCircuitAccessories',
        ref: '5.18',
        text: 'Condition of circuit accessories, including socket-outlets, switches and joint boxes',
        path: 'distributionCircuits_5_0.conditionCircuitAccessories_5_18',
        regulation: '134.1.1; 526.5',
      },
      {
        id: 'distCircuits.suitabilityCircuitAccessoriesExternal',
        ref: '5.19',
        text: 'Suitability of circuit accessories for external influences / IP rating',
        path: 'distributionCircuits_5_0.suitabilityCircuitAccessoriesExternalInfluences_5_19',
        regulation: '512.2',
      },
      {
        id: 'distCircuits.singlePoleSwitchingDevices',
        ref: '5.20',
        text: 'Single-pole switching devices in line conductors only',
        path: 'distributionCircuits_5_0.singlePoleSwitchingDevicesInLine_5_20',
        regulation: '132.14.1; 530.3.2',
      },
      {
        id: 'distCircuits.adequacyConnectionsWithinAccessories',
        ref: '5.21',
        text: 'Adequacy of connections, including cpc, within accessories and to fixed equipment',
        path: 'distributionCircuits_5_0.adequacyConnectionsWithinAccessories_5_21',
        regulation: '526.1',
      },
      {
        id: 'distCircuits.presenceIsolationSwitchingDevices',
        ref: '5.22',
        text: 'Presence, location and correct operation of appropriate isolation and switching devices (functional check)',
        path: 'distributionCircuits_5_0.presenceOperationLocationIsolationSwitchingDevices_5_22',
        regulation: 'Sec. 46; 537.2; 537.3',
      },
      {
        id: 'distCircuits.generalConditionWiringSystem',
        ref: '5.23',
        text: 'General condition of wiring system',
        path: 'distributionCircuits_5_0.generalConditionWiringSystem_5_23',
        regulation: 'Chap. 13',
      },
      {
        id: 'distCircuits.temperatureRatingCableInsulation',
        ref: '5.24',
        text: 'Temperature rating of cable insulation is suitable',
        path: 'distributionCircuits_5_0.temperatureRatingCableInsulation_5_24',
        regulation: '522.1.1',
      },
    ],
  },
  {
    id: 'finalCircuits',
    title: '6.0 Final circuits',
    description: 'Circuit identification, protection, and conductor adequacy',
    items: [
      {
        id: 'finalCircuits.identificationConductors',
        ref: '6.1',
        text: 'Identification of conductors',
        path: 'finalCircuits_6_0.identificationConductors_6_1',
        regulation: '514.3.1',
      },
      {
        id: 'finalCircuits.cablesCorrectlySupported',
        ref: '6.2',
        text: 'Cables correctly supported throughout their run',
        path: 'finalCircuits_6_0.cablesCorrectlySupported_6_2',
        regulation: '521.10.202; 522.8.5',
      },
      {
        id: 'finalCircuits.conditionInsulationLiveParts',
        ref: '6.3',
        text: 'Condition of insulation of live parts',
        path: 'finalCircuits_6_0.conditionInsulationLiveParts_6_3',
        regulation: '416.1',
      },
      {
        id: 'finalCircuits.nonSheathedCablesProtected',
        ref: '6.4',
        text: 'Non-sheathed cables protected by enclosure in conduit, ducting or trunking',
        path: 'finalCircuits_6_0.nonSheathedCablesProtected_6_4',
        regulation: '521.10.1',
      },
      {
        id: 'finalCircuits.suitabilityContainmentSystems',
        ref: '6.5',
        text: 'Suitability of containment systems (including flexible conduit)',
        path: 'finalCircuits_6_0.suitabilityContainmentSystems_6_5',
        regulation: '522.3; 522.8.1',
      },
      {
        id: 'finalCircuits.adequacyCablesCapacity',
        ref: '6.6',
        text: 'Adequacy of cables for current-carrying capacity with regard to the type and nature of installation',
        path: 'finalCircuits_6_0.adequacyCablesCurrentCarryingCapacity_6_6',
        regulation: 'Sec. 523',
      },
      {
        id: 'finalCircuits.adequacyProtectiveDevicesFault',
        ref: '6.7',
        text: 'Adequacy of protective devices: type and fault current rating for fault protection',
        path: 'finalCircuits_6_0.adequacyProtectiveDevicesFaultProtection_6_7',
        regulation: '434.5.1; 533.1',
      },
      {
        id: 'finalCircuits.presenceAdequacyCpc',
        ref: '6.8',
        text: 'Presence and adequacy of circuit protective conductors (CPC), including live and CPC csa ratio',
        path: 'finalCircuits_6_0.presenceAdequacyCpc_6_8',
        regulation: 'Sec. 543',
      },
      {
        id: 'finalCircuits.coordinationConductorsOverload',
        ref: '6.9',
        text: 'Coordination between conductors and overload protective devices',
        path: 'finalCircuits_6_0.coordinationConductorsOverloadDevices_6_9',
        regulation: '433.1; Sec. 533',
      },
      {
        id: 'finalCircuits.wiringSystemAppropriate',
        ref: '6.10',
        text: 'Wiring system appropriate to the type and nature of the installation and external influences',
        path: 'finalCircuits_6_0.wiringSystemAppropriate_6_10',
        regulation: 'Sec. 522',
      },
      {
        id: 'finalCircuits.cablesInSunlight',
        ref: '6.11',
        text: 'Cables concealed under floors, above ceilings, in walls / partitions, adequately protected against damage',
        path: 'finalCircuits_6_0.cableSuitableDirectSunlight_6_11',
        regulation: '522.6.201 to 522.6.204',
      },
      {
        id: 'finalCircuits.cablesConcealed',
        title: '6.12 Cables concealed in walls / partitions or in floors / ceilings, protected against damage from penetration of screws, nails, etc.',
        path: 'finalCircuits_6_0.cablesConcealedProtected_6_12',
        isSubheading: true,
        subItems: [
          {id: 'finalCircuits.cablesConcealed.zones', text: 'Installed in prescribed zones', path: 'installedInPrescribedZones', regulation: '522.6.202'},
          {
            id: 'finalCircuits.cablesConcealed.armour',
            text: 'Incorporating earthed armour or metallic sheath, or run in earthed conduit, trunking or ducting',
            path: 'incorporatingEarthedArmourSheathEtc',
            regulation: '522.6.203',
          },
        ],
      },
      {
        id: 'finalCircuits.rcdProtection',
        title: '6.13 Provision of additional protection by RCD having rated residual operating current not exceeding 30 mA –',
        path: 'finalCircuits_6_0.rcdAdditionalProtection30mA_6_13',
        isSubheading: true,
        subItems: [
          {
            id: 'finalCircuits.rcdProtection.sockets',
            text: 'For all socket-outlets of rating 32 A or less',
            path: 'allSocketOutlets32AOrLess',
            regulation: '411.3.3',
          },
          {
            id: 'finalCircuits.rcdProtection.mobile',
            text: 'For the supply of mobile equipment not exceeding 32 A rating for use outdoors',
            path: 'supplyMobileEquipmentOutdoors',
            regulation: '411.3.3',
          },
          {
            id: 'finalCircuits.rcdProtection.concealed50mm',
            text: 'For cables concealed in walls at a depth of less than 50 mm',
            path: 'cablesConcealedDepthLessThan50mm',
            regulation: '522.6.202',
          },
          {
            id: 'finalCircuits.rcdProtection.concealedMetal',
            text: 'For cables concealed in walls / partitions containing metal parts regardless of depth',
            path: 'cablesInWallsWithMetalParts',
            regulation: '522.6.203',
          },
          {
            id: 'finalCircuits.rcdProtection.luminaires',
            text: 'For final circuits supplying luminaires within domestic (household) premises',
            path: 'luminairesInDomesticPremises',
            regulation: '411.3.4',
          },
        ],
      },
      {
        id: 'finalCircuits.fireBarriers',
        ref: '6.14',
        text: 'Provision of fire barriers, sealing arrangements and protection against thermal effects',
        path: 'finalCircuits_6_0.provisionFireBarriersSealingThermal_6_14',
        regulation: 'Sec. 527',
      },
      {
        id: 'finalCircuits.band2Segregated',
        ref: '6.15',
        text: 'Band II cables segregated / separated from Band I cables',
        path: 'finalCircuits_6_0.band2CablesSegregatedBand1_6_15',
        regulation: '528.1',
      },
      {
        id: 'finalCircuits.cablesSegregated',
        ref: '6.16',
        text: 'Cables segregated / separated from non-electrical services',
        path: 'finalCircuits_6_0.cablesSegregatedNonElectricalServices_6_16',
        regulation: '528.3',
      },
      {
        id: 'finalCircuits.termination',
        title: '6.17 Termination of cables at enclosures:',
        path: 'finalCircuits_6_0.terminationCablesAtEnclosures_6_17',
        isSubheading: true,
        subItems: [
          {
            id: 'finalCircuits.termination.strain',
            text: 'connection of live conductors and CPCs under no undue strain',
            path: 'connectionUnderNoUndueStrain',
            regulation: '526.6',
          },
          {
            id: 'finalCircuits.termination.insulation',
            text: 'no basic insulation of a conductor visible outside an enclosure',
            path: 'noBasicInsulationVisibleOutside',
            regulation: '526.8',
          },
          {
            id: 'finalCircuits.termination.enclosed',
            text: 'live conductors adequately enclosed at terminations',
            path: 'liveConductorsAdequatelyEnclosed',
            regulation: '526.5',
          },
          {
            id: 'finalCircuits.termination.entry',
            text: 'adequately connected at point of entry to enclosure',
            path: 'adequatelyConnectedAtEntry',
            regulation: '522.8.5',
          },
        ],
      },
      {
        id: 'finalCircuits.accessoriesCondition',
        ref: '6.18',
        text: 'Condition of accessories including socket-outlets, switches and joint boxes',
        path: 'finalCircuits_6_0.conditionAccessories_6_18',
        regulation: '134.1.1',
      },
      {
        id: 'finalCircuits.accessoriesSuitability',
        ref: '6.19',
        text: 'Suitability of accessories for external influences / IP rating',
        path: 'finalCircuits_6_0.suitabilityAccessoriesExternalInfluences_6_19',
        regulation: '512.2',
      },
      {
        id: 'finalCircuits.singlePoleSwitching',
        ref: '6.20',
        text: 'Single-pole switching devices in line conductors only',
        path: 'finalCircuits_6_0.singlePoleSwitchingDevicesInLine_6_20',
        regulation: '132.14.1; 530.3.2',
      },
    ],
  },
  {
    id: 'isolationAndSwitching',
    title: '7.0 Isolation and switching',
    description: 'Isolators, switching devices, and emergency controls',
    items: [
      {
        id: 'isolation.isolators',
        title: '7.1 Isolators',
        path: 'isolationAndSwitching_7_0.isolators_7_1',
        isSubheading: true,
        subItems: [
          {
            id: 'isolation.isolators.presence',
            text: 'Presence and condition of appropriate devices',
            path: 'presenceConditionAppropriateDevices',
            regulation: '462.1; 462.1.201; 462.2',
          },
          {id: 'isolation.isolators.location', text: 'Acceptable location (readily accessible)', path: 'acceptableLocation', regulation: '537.2.8'},
          {id: 'isolation.isolators.secured', text: 'Capable of being secured in the OFF position', path: 'capableOfBeingSecuredOff', regulation: '537.2.4'},
          {id: 'isolation.isolators.operation', text: 'Correct operation verified (functional check)', path: 'correctOperationVerified', regulation: '643.10'},
          {
            id: 'isolation.isolators.identified',
            text: 'Clearly identified by position and / or durable marking(s)',
            path: 'clearlyIdentified',
            regulation: '514.1.1; 537.2.9',
          },
          {
            id: 'isolation.isolators.warning',
            text: 'Warning label(s) present where the single device for isolation does not isolate all sources of supply',
            path: 'warningLabelWhereSingleDeviceIsolationNeeded',
            regulation: '514.15.2',
          },
        ],
      },
      {
        id: 'isolation.switchingOff',
        title: '7.2 Switching off for mechanical maintenance',
        path: 'isolationAndSwitching_7_0.switchingOffMechanicalMaintenance_7_2',
        isSubheading: true,
        subItems: [
          {
            id: 'isolation.switchingOff.presence',
            text: 'Presence and condition of appropriate devices',
            path: 'presenceConditionAppropriateDevices',
            regulation: '464; 537.3.1',
          },
          {id: 'isolation.switchingOff.secured', text: 'Capable of being secured in the OFF position', path: 'capableOfBeingSecuredOff', regulation: '537.3.4'},
          {
            id: 'isolation.switchingOff.operation',
            text: 'Correct operation verified (functional check)',
            path: 'correctOperationVerified',
            regulation: '643.10',
          },
          {
            id: 'isolation.switchingOff.identified',
            text: 'Clearly identified by position and / or durable marking(s)',
            path: 'clearlyIdentified',
            regulation: '514.1.1; 537.3.1.5',
          },
        ],
      },
      {
        id: 'isolation.emergencySwitching',
        title: '7.3 Emergency switching off / electrical emergency control',
        path: 'isolationAndSwitching_7_0.emergencySwitchingOff_7_3',
        isSubheading: true,
        subItems: [
          {
            id: 'isolation.emergencySwitching.presence',
            text: 'Presence and condition of appropriate devices',
            path: 'presenceConditionAppropriateDevices',
            regulation: '465; 537.4.1',
          },
          {
            id: 'isolation.emergencySwitching.accessible',
            text: 'Readily accessible for operation where danger might occur',
            path: 'readilyAccessible',
            regulation: '537.4.1.4',
          },
          {
            id: 'isolation.emergencySwitching.operation',
            text: 'Correct operation verified (functional check)',
            path: 'correctOperationVerified',
            regulation: '643.10',
          },
          {
            id: 'isolation.emergencySwitching.identified',
            text: 'Clearly identified by position and / or durable marking(s)',
            path: 'clearlyIdentified',
            regulation: '514.1.1; 537.4.1.5',
          },
        ],
      },
      {
        id: 'isolation.functionalSwitching',
        title: '7.4 Functional switching',
        path: 'isolationAndSwitching_7_0.functionalSwitching_7_4',
        isSubheading: true,
        subItems: [
          {
            id: 'isolation.functionalSwitching.presence',
            text: 'Presence and condition of appropriate devices',
            path: 'presenceConditionAppropriateDevices',
            regulation: '463.1; 537.5.1.1',
          },
          {
            id: 'isolation.functionalSwitching.operation',
            text: 'Correct operation verified (functional check)',
            path: 'correctOperationVerified',
            regulation: '643.10',
          },
        ],
      },
    ],
  },
  {
    id: 'currentUsingEquipmentPermanentlyConnected',
    title: '8.0 Current-using equipment (permanently connected)',
    description: 'Equipment condition, IP ratings, and safety measures',
    items: [
      {
        id: 'equipment.ipRating',
        ref: '8.1',
        text: 'Condition of equipment in terms of IP rating',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.conditionEquipmentIpRating_8_1',
        regulation: '416.2',
      },
      {
        id: 'equipment.fireHazard',
        ref: '8.2',
        text: 'Equipment does not constitute a fire hazard',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.equipmentNotFireHazard_8_2',
        regulation: '421.1',
      },
      {
        id: 'equipment.enclosureDamaged',
        ref: '8.3',
        text: 'Enclosure not damaged / deteriorated so as to impair safety',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.enclosureNotDamaged_8_3',
        regulation: '134.1.1',
      },
      {
        id: 'equipment.suitability',
        ref: '8.4',
        text: 'Suitability for the environment and external influences',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.suitabilityEnvironmentExternalInfluences_8_4',
        regulation: '512.2',
      },
      {
        id: 'equipment.securityFixing',
        ref: '8.5',
        text: 'Security of fixing',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.securityOfFixing_8_5',
        regulation: '134.1.1',
      },
      {
        id: 'equipment.cableEntryHoles',
        ref: '8.6',
        text: 'Cable entry holes in ceiling above luminaires sealed',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.cableEntryHolesSealedLuminaires_8_6',
        regulation: '527.2',
      },
      {
        id: 'equipment.recessedLuminaires',
        title: '8.7 Recessed luminaires (downlighters)',
        path: 'currentUsingEquipmentPermanentlyConnected_8_0.recessedLuminaires_8_7',
        isSubheading: true,
        subItems: [
          {id: 'equipment.recessedLuminaires.lamps', text: 'Correct type of lamps fitted', path: 'correctLampsFitted', regulation: '511.1; 559.4.1.3'},
          {
            id: 'equipment.recessedLuminaires.heat',
            text: 'Installed to minimise build-up of heat',
            path: 'installedMinimiseHeatFireRated',
            regulation: '424.2; 559.4',
          },
          {
            id: 'equipment.recessedLuminaires.overheatingFabric',
            text: 'No signs of overheating to surrounding building fabric',
            path: 'noSignsOverheatingFabric',
            regulation: '424',
          },
          {
            id: 'equipment.recessedLuminaires.overheatingConductors',
            text: 'No signs of overheating to conductors / terminations',
            path: 'noSignsOverheatingConductors',
            regulation: '526.1',
          },
        ],
      },
    ],
  },
  {
    id: 'specialLocationsInstallations',
    title: '9.0 Location(s) containing a bath or shower',
    description: 'Special location safety requirements and RCD protection',
    items: [
      {
        id: 'special.bathShower',
        title: '9.1 Location(s) containing a bath or shower',
        path: 'specialLocationsInstallations_9_0.locationContainingBathShower_9_1',
        isSubheading: true,
        subItems: [
          {
            id: 'special.bathShower.rcd',
            text: 'Additional protection for all LV circuits by RCD not exceeding 30 mA',
            path: 'rcdAdditionalProtection30mA_LV',
            regulation: '701.411.3.3',
          },
          {
            id: 'special.bathShower.selvPelv',
            text: 'Where SELV or PELV is used, the source and equipment meets the requirements of BS 7671',
            path: 'selvPelvRequirementsMet',
            regulation: '701.414.1',
          },
          {
            id: 'special.bathShower.shaver',
            text: 'Shaver supply units comply with BS EN 61558-2-5',
            path: 'shaverSupplyUnitsCompliant',
            regulation: '701.512.3',
          },
          {
            id: 'special.bathShower.bonding',
            text: 'Presence of supplementary bonding, where required',
            path: 'presenceSupplementaryBonding',
            regulation: '701.415.2',
          },
          {
            id: 'special.bathShower.sockets',
            text: 'Low voltage socket-outlets are located at least 3m from the boundary of zone 1',
            path: 'lvSocketOutletsMinDistanceZone1',
            regulation: '701.512.3',
          },
          {
            id: 'special.bathShower.ipRating',
            text: 'Suitability of equipment for IP rating in the zones',
            path: 'equipmentSuitableIpRating',
            regulation: '701.512.2',
          },
          {
            id: 'special.bathShower.currentUsing',
            text: 'Suitability of current-using equipment for particular zones',
            path: 'currentUsingEquipmentSuitablePosition',
            regulation: '701.55',
          },
          {
            id: 'special.bathShower.accessories',
            text: 'Suitability of controlgear / accessories for a particular zone',
            path: 'accessoriesControlgearSuitableZone',
            regulation: '701.512.3',
          },
        ],
      },
      {
        id: 'special.other',
        ref: '9.2',
        text: 'Other special installations or locations – (Record details on a separate numbered sheet)',
        path: 'specialLocationsInstallations_9_0.otherSpecialLocationsInstallations_9_2',
      },
    ],
  },
  {
    id: 'prosumerInstallation',
    title: "10.0 Prosumer's low voltage installation",
    description: "Inspection of prosumer's LV electrical installation",
    items: [
      {
        id: 'prosumer.chapter82',
        ref: '10.0',
        text: "Prosumer's LV installation",
        path: 'prosumerLowVoltageInstallation_10_0',
        regulation: 'Chap. 82',
        description:
          'Where elements of a prosuming installation falling within the scope of Chapter 82 are covered by the report, additional schedules detailing the associated inspection and testing should be provided on separate pages.',
      },
    ],
  },
];

export interface ScheduleItemLookup {
  id: string;
  /** "scheduleOfItemsInspected." followed by the item's full catalogue path. */
  path: string;
  text: string;
}

interface CatalogueIndex {
  byId: Map<string, ScheduleItemLookup>;
  byRef: Map<string, ScheduleItemLookup>;
  refs: string[];
}

let index: CatalogueIndex | undefined;

/** One walk over the catalogue, on first use. */
function catalogueIndex(): CatalogueIndex {
  if (index) return index;
  const byId = new Map<string, ScheduleItemLookup>();
  const byRef = new Map<string, ScheduleItemLookup>();
  const refs: string[] = [];
  const seen = new Set<string>();
  const addRef = (ref: string) => {
    if (!seen.has(ref)) refs.push(ref);
    seen.add(ref);
  };
  for (const section of EICR_INSPECTION_SCHEDULE) {
    const sectionNumber = section.title.split(/\s+/)[0]!;
    for (const entry of section.items) {
      if (isScheduleSubheading(entry)) {
        addRef(subheadingRef(entry));
        const heading = {id: entry.id, path: `scheduleOfItemsInspected.${entry.path}`, text: entry.title};
        byId.set(entry.id, heading);
        byRef.set(sectionNumber, heading);
        for (const sub of entry.subItems) {
          const found = {id: sub.id, path: `scheduleOfItemsInspected.${entry.path}.${sub.path}`, text: sub.text};
          byId.set(sub.id, found);
          byRef.set(sectionNumber, found);
        }
      } else {
        addRef(entry.ref);
        const found = {id: entry.id, path: `scheduleOfItemsInspected.${entry.path}`, text: entry.text};
        byId.set(entry.id, found);
        byRef.set(`${sectionNumber}.${entry.ref}`, found);
      }
    }
  }
  index = {byId, byRef, refs};
  return index;
}

export function getScheduleItemById(id: string): ScheduleItemLookup | undefined {
  return catalogueIndex().byId.get(id);
}

/**
 * Keyed by section number and item reference ("4.0.4.13"); a subheading and its
 * sub-items share the section number alone ("3.0"), the last one wins. Callers
 * try `getScheduleItemById` first; a plain reference such as "4.13" finds nothing.
 */
export function getScheduleItemByRef(ref: string): ScheduleItemLookup | undefined {
  return catalogueIndex().byRef.get(ref);
}

/** The 91 schedule references in catalogue order; a subheading counts once, by its number. */
export function scheduleReferences(): readonly string[] {
  return catalogueIndex().refs;
}

let itemPaths: readonly string[] | undefined;

/** Every answerable item's catalogue path; a sub-item is its subheading's path, ".", and its own key. */
export function listScheduleItemPaths(): readonly string[] {
  itemPaths ??= EICR_INSPECTION_SCHEDULE.flatMap((section) =>
    section.items.flatMap((entry) => (isScheduleSubheading(entry) ? entry.subItems.map((sub) => `${entry.path}.${sub.path}`) : [entry.path])),
  );
  return itemPaths;
}
