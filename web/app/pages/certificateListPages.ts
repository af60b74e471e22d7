// The certificates list and the templates page: one chunk, loaded when either is first opened.
export {CertificatesPage} from '../../certificates/list/CertificatesPage.tsx';
export {TemplatesPage} from '../../certificates/templates/TemplatesPage.tsx';
