// The settings and user pages of the signed-in area: one chunk, loaded when one is first opened.
export {AccountSettingsPage} from '../../accounts/AccountSettingsPage.tsx';
export {CompanyProfilePage} from '../../accounts/CompanyProfilePage.tsx';
export {UserDetailPage} from '../../accounts/UserDetailPage.tsx';
export {UserManagementPage} from '../../accounts/UserManagementPage.tsx';
export {ClientManagementPage} from '../../planner/ClientManagementPage.tsx';
export {TestingEquipmentPage} from '../../instruments/TestingEquipmentPage.tsx';
export {PresettaLibraryPage} from '../../presetta/PresettaLibraryPage.tsx';
