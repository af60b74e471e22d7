// The error of board-photo and test-sheet uploads lives with its message table
// in the DOM-free rules, where the schedule readers reach it too.
export {CertificateUploadError} from '../domain/uploadErrors.ts';
