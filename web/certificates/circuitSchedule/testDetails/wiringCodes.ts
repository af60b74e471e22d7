// The BS 7671 wiring-type and reference-method codes offered as a reference
// beside the schedule's wiring columns.

export interface WiringCode {
  code: string;
  description: string;
  note: string;
}

export const WIRING_TYPE_CODES: readonly WiringCode[] = [
  {code: 'A', description: 'PVC / PVC', note: 'Twin & Earth / PVC singles'},
  {code: 'B', description: 'PVC in metallic conduit', note: 'Singles in steel conduit'},
  {code: 'C', description: 'PVC in non-metallic conduit', note: 'Singles in plastic conduit'},
  {code: 'D', description: 'PVC in metallic trunking', note: 'Singles in steel trunking'},
  {code: 'E', description: 'PVC in non-metallic trunking', note: 'Singles in plastic trunking'},
  {code: 'F', description: 'PVC / SWA cables', note: 'PVC Armoured (Old)'},
  {code: 'G', description: 'XLPE / SWA cables', note: 'XLPE Armoured (Modern)'},
  {code: 'H', description: 'MICC', note: 'Mineral Insulated (Pyro)'},
  {code: 'O', description: 'Other', note: 'FP200, SY, YY, LSZH, Lead'},
];

export const REFERENCE_METHODS: {readonly standard: readonly WiringCode[]; readonly twinAndEarth: readonly WiringCode[]} = {
  standard: [
    {code: 'A', description: 'Conduit in insulated wall', note: 'Inside thermal stud wall'},
    {code: 'B', description: 'Conduit/trunking on wall', note: 'Surface mounted'},
    {code: 'C', description: 'Clipped direct', note: 'Surface (Twin & Earth)'},
    {code: 'D', description: 'Underground', note: 'Direct or in ducting'},
    {code: 'E', description: 'In free air (Multicore)', note: 'Tray, ladder, brackets'},
    {code: 'F', description: 'In free air (Single Core)', note: 'Touching on tray/ladder'},
    {code: 'G', description: 'Spaced in free air', note: 'Insulators / Spaced on ladder'},
  ],
  twinAndEarth: [
    {code: '100', description: 'In Ceiling (< 100mm)', note: 'Insulation < 100mm thick'},
    {code: '101', description: 'In Ceiling (> 100mm)', note: 'Insulation > 100mm thick'},
    {code: '102', description: 'Stud Wall (Touching)', note: 'Touching plasterboard'},
    {code: '103', description: 'Stud Wall (Not Touching)', note: 'Surrounded by insulation'},
  ],
};

/** From this window width the references open as hover cards; below it, as bottom sheets. */
export const HOVER_CARD_MIN_WIDTH = 1081;

/** The instrument slots of the test summary, in the order the card shows them. */
export const INSTRUMENT_SLOTS = [
  {slot: 'multiFunctionSN', label: 'Multi-function Tester', category: 'Multifunction Tester'},
  {slot: 'continuitySN', label: 'Continuity Tester', category: 'Continuity Tester'},
  {slot: 'insulationResistanceSN', label: 'Insulation Resistance', category: 'Insulation Resistance Tester'},
  {slot: 'earthFaultLoopImpedanceSN', label: 'Earth Fault Loop Impedance', category: 'Earth Fault Loop Impedance Tester'},
  {slot: 'earthElectrodeResistanceSN', label: 'Earth Electrode Resistance', category: 'Earth Electrode Resistance Tester'},
  {slot: 'rcdSN', label: 'RCD Tester', category: 'RCD Tester'},
] as const;
