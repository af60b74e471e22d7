// The items live with the DOM-free rules, where the AI intake catalogue reaches them too.
export {EIC_INSPECTION_ITEMS, EIC_INSPECTION_ITEM_KEYS, type EICInspectionItem, type EICInspectionOutcome} from '../../domain/eicInspectionItems.ts';
