// The signed-in session as the harness gives it: one member, no server.
const session = {
  user: {id: 'u1', name: 'Bench User', companyId: 'co1', role: 'admin'},
  apiToken: '',
  sessionEnding: false,
  refreshToken: async () => ({status: 'expired' as const}),
};

export const useAuth = () => session;
export const useOptionalAuth = () => session;
