// The signed-in member of the harness; no server session, so server photo deletes are refused.
export function useAuth() {
  return {user: {id: 'u1', companyId: 'co1', role: 'admin', name: 'Harness Inspector'}, apiToken: null};
}
