/** What this build offers; the build's platform is the web one. */
export const PLATFORM_CAPABILITIES = {
  platform: 'web',
  /** Organisation sign-up: the route and the links to it. */
  canRegisterOrganization: true,
} as const;
