// The harness's signed-in admin.
const user = {id: 'u1', name: 'Ada Admin', companyId: 'co1', role: 'admin'};
export function useAuth() {
  return {user};
}
