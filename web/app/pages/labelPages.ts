// The smart-label pages, with the QR decoder the scanner needs: one chunk, loaded when one is first opened.
export {SmartLabelsPage} from '../../labels/SmartLabelsPage.tsx';
export {VerifyLabelPage} from '../../labels/VerifyLabelPage.tsx';
