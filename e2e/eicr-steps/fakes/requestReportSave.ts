export async function requestReportSave() {
  return 'success';
}
