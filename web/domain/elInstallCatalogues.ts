// The checklist catalogues of the emergency lighting installation certificate, quoted as the
// model forms word them, in their order. A design sub-item names its parent item.

export interface ChecklistEntry {
  id: string;
  clauseNo: string;
  description: string;
  parent?: string;
}

const sub = (id: string, clauseNo: string, description: string, parent: string): ChecklistEntry => ({id, clauseNo, description, parent});

export const EL_DESIGN_ITEMS: readonly ChecklistEntry[] = [
  {id: 'D1', clauseNo: '4.2', description: 'Accurate plans available showing escape routes, fire alarm control panel, call points and fire extinguishers'},
  {
    id: 'D2',
    clauseNo: '5.2.9',
    description: 'Escape route signs in accordance with BS EN ISO 7010 and BS 5499-4 and other safety signs, clearly visible and adequately illuminated',
  },
  {id: 'D3', clauseNo: '6.7', description: 'The luminaires conform to BS EN IEC 60598-2-22'},
  {id: 'D4', clauseNo: '5.2.8.1', description: 'Luminaires located at following positions:'},
  sub('D4a', '', 'a) Near each exit door intended to be used in an emergency', 'D4'),
  sub('D4b', '', 'b) Near stairs so each tread receives direct light', 'D4'),
  sub('D4c', '', 'c) Near any other change in level', 'D4'),
  sub(
    'D4d',
    '',
    'd) Externally illuminated escape route signs, escape route direction signs mandatory and safety signs needing to be illuminated under emergency lighting conditions',
    'D4',
  ),
  sub('D4e', '', 'e) At each change of direction', 'D4'),
  sub('D4f', '', 'f) Near each final exit and outside to a place of ultimate safety', 'D4'),
  sub('D4g', '', 'g) At intersections of corridors', 'D4'),
  sub(
    'D4h',
    '',
    'h) Near fire fighting equipment, call points, panel, and escape and rescue plans. A minimum of 5 lx vertical illuminance should be provided',
    'D4',
  ),
  sub('D4i', '', 'i) Near each first aid post with a minimum of 5 lx vertical illuminance provided', 'D4'),
  sub('D4j', '', 'j) Near escape equipment provided for disabled people', 'D4'),
  sub('D4k', '', 'k) Near refuges and call points, including two-way communication systems and disabled toilet alarm call position', 'D4'),
  sub('D4l', '', 'l) Near manual release controls provided to release electronically locked doors', 'D4'),
  sub('D4m', '', 'm) Near the call point where an alarm call is received from a passenger lift car, including associated lift winding facilities', 'D4'),
  sub('D4n', '', 'n) In corridors from all passenger lift doors to the nearest escape route', 'D4'),
  {
    id: 'D5',
    clauseNo: '6.3',
    description: 'Illumination from at least two luminaires provided in each section of an escape route and in each room (open area)',
  },
  {id: 'D6', clauseNo: '5.2.8', description: 'Additional emergency lighting provided where needed to illuminate:'},
  sub('D6_5.2.8.3', '5.2.8.3', 'Evacuation lift cars', 'D6'),
  sub('D6_5.2.8.4', '5.2.8.4', 'Moving stairways and walkways', 'D6'),
  sub('D6_5.2.8.5', '5.2.8.5', 'Toilet facilities and changing rooms exceeding 8 m² floor area provided with open-area (anti-panic) lighting', 'D6'),
  sub('D6_5.2.8.6', '5.2.8.6', 'Motor generator, control, plant and switch rooms', 'D6'),
  sub('D6_5.2.8.7', '5.2.8.7', 'Covered car parks', 'D6'),
  {id: 'D7', clauseNo: '6.2.3', description: 'Design duration adequate for the application'},
  {
    id: 'D8',
    clauseNo: '10.6; 10.7; 11',
    description: 'Operation and maintenance instructions and a suitable logbook produced for retention and use by the building occupier',
  },
  {
    id: 'D9',
    clauseNo: '5.2.5; 5.2.6; 5.2.7',
    description: 'At least the minimum illuminance provided for defined escape routes, open areas and high risk task areas',
  },
  {id: 'D10', clauseNo: '5.3.2', description: 'At least the minimum illuminance provided for emergency local area lighting'},
];

export const EL_INSTALLATION_ITEMS: readonly ChecklistEntry[] = [
  {id: 'IN1', clauseNo: '6', description: 'The system installed conforms to the agreed design'},
  {id: 'IN2', clauseNo: '6.1', description: 'Non-maintained luminaires operate on failure of supply to local lighting circuit'},
  {id: 'IN3', clauseNo: '6.4', description: 'Luminaires mounted at least 2 m above the floor'},
  {
    id: 'IN4',
    clauseNo: '6.4',
    description: 'Luminaires mounted at a suitable height to avoid being located in smoke reservoirs or other likely areas of smoke accumulation',
  },
  {
    id: 'IN5',
    clauseNo: '5.2.9; 5.2.9.1; 5.2.9.2',
    description:
      'Safety signs provided as follows: Escape route signs in accordance with BS EN ISO 7010 and BS 5499-4 and other safety signs, clearly visible and adequately illuminated',
  },
  {id: 'IN6', clauseNo: '8.2', description: 'Cables of a centrally supplied system have adequate fire protection and are appropriately sized'},
  {
    id: 'IN7',
    clauseNo: '8.2.12',
    description:
      'Output voltage range of the central power system is compatible with the supply voltage range of the luminaires, taking into account supply cable voltage drop',
  },
  {id: 'IN8', clauseNo: '8.2.11', description: 'All plugs and sockets protected against unauthorised use'},
  {id: 'IN9', clauseNo: '8.3.3', description: 'The system has suitable and appropriate testing facilities for the specific site'},
  {id: 'IN10', clauseNo: '11', description: "The equipment manufacturers' installation and verification procedures satisfactorily completed"},
  {
    id: 'IN11',
    clauseNo: '8',
    description: 'Fixed wiring of the emergency lighting system installation has been installed in accordance with BS 7671 (as amended)',
  },
];

export const EL_VERIFICATION_ITEMS: readonly ChecklistEntry[] = [
  {id: 'V1', clauseNo: '4.2', description: 'Plans available and correct'},
  {id: 'V2', clauseNo: '8.3.3', description: 'System has a suitable test facility for the application'},
  {
    id: 'V3',
    clauseNo: '5.2.9',
    description:
      'All escape route safety signs and fire fighting equipment location signs, and other safety signs identified from risk assessment, visible with the normal lighting extinguished',
  },
  {id: 'V4', clauseNo: '5', description: 'Luminaires correctly positioned and oriented as shown on the plans'},
  {id: 'V5', clauseNo: '6.7.1', description: 'Luminaires conform to BS EN IEC 60598-2-22'},
  {
    id: 'V6',
    clauseNo: '',
    description:
      'Luminaires have an appropriate category of protection against ingress of moisture or foreign bodies for their location as specified in the system design',
  },
  {id: 'V7', clauseNo: '', description: 'Luminaires tested and found to operate for their full rated duration'},
  {
    id: 'V8',
    clauseNo: '12',
    description:
      'Adequate illumination is provided under test conditions, for safe movement on escape routes, open areas, paths under emergency local area lighting, and operations within high risk task areas',
  },
  {id: 'V9', clauseNo: '', description: 'After test, the charging indicators operate correctly'},
  {id: 'V10', clauseNo: '8.2', description: 'Cables of a centrally supplied system adequately resist the effects of fire'},
  {id: 'V11', clauseNo: '8.2.6', description: 'Emergency circuits correctly segregated from other supplies'},
  {
    id: 'V12',
    clauseNo: '10.6; 10.7; 11',
    description:
      'Operation and maintenance instructions together with a suitable test logbook showing a satisfactory verification test provided for retention and use by the building occupier',
  },
  {
    id: 'V13*',
    clauseNo: '10.7; 11',
    description:
      'Building occupier and their staff trained on suitable maintenance, testing and operating procedures, or a suitable maintenance contract agreed',
  },
  {id: 'V14*', clauseNo: '11', description: 'Test records in logbook complete and satisfactory'},
  {id: 'V15*', clauseNo: '12', description: 'Luminaires clean and undamaged with lamps in good condition'},
  {id: 'V16*', clauseNo: '6', description: 'Original design still valid. Where the original design is not available, a variation should be recorded'},
];

/** Each gap between the legend's explanations is a space, a no-break space and a space. */
const GAP = ' \u00a0 ';
export const CHECKLIST_LEGEND = ['✓ = satisfactory', '✗ = variation identified', 'N/A = not applicable'].join(GAP);
export const VERIFICATION_LEGEND = `${CHECKLIST_LEGEND}. Items marked * may not apply to every inspection.`;
