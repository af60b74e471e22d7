declare const __KELVANOR_VERSION__: string;

interface ImportMetaEnv {
  readonly VITE_API_BASE_URL?: string;
  readonly VITE_DESKTOP_API_BASE_URL?: string;
  readonly VITE_SYNC_SERVER_URL?: string;
  /** The product-analytics project key; without it analytics is off. */
  readonly VITE_POSTHOG_KEY?: string;
  /** The released web app's host name: onboarding runs elsewhere count as staging. */
  readonly VITE_PRODUCTION_WEB_HOST?: string;
  /** The staff's e-mail domain: their onboarding runs count as test runs. */
  readonly VITE_STAFF_EMAIL_DOMAIN?: string;
  readonly VITE_TERMS_URL?: string;
  readonly VITE_PRIVACY_URL?: string;
  readonly VITE_BLUEFY_APP_STORE_URL?: string;
  readonly VITE_MFT1741_PAIRING_PIN?: string;
  /** The review site's page for writing a review of the product. */
  readonly VITE_REVIEW_URL?: string;
  /** The map search that a site visit's "Map" button opens (default Google Maps). */
  readonly VITE_MAP_SEARCH_URL?: string;
  /** Hosted support services (https); each is off while its address is unset. */
  readonly VITE_LIVE_CHAT_URL?: string;
  readonly VITE_BOOK_DISCOVERY_URL?: string;
  readonly VITE_BOOK_ONBOARDING_URL?: string;
  readonly VITE_STATUS_PAGE_URL?: string;
  readonly VITE_FEATURE_REQUEST_BOARD_URL?: string;
  readonly VITE_FEATURE_REQUEST_COMPANY_ID?: string;
  readonly VITE_FEATURE_REQUEST_SSO_URL?: string;
  readonly VITE_PARTNER_PROGRAMME_URL?: string;
  /** A referral partner's landing path and name, which count as that partner's campaign. */
  readonly VITE_PARTNER_LANDING_PATH?: string;
  readonly VITE_PARTNER_NAME?: string;
  /** The hosted web app's https address, opened in Bluefy by the iOS shortcut. */
  readonly VITE_HOSTED_APP_URL?: string;
  /** Set by the build: "true" when the iOS shortcut profile is signed. */
  readonly VITE_WEB_CLIP_SIGNED?: string;
  /** "true" offers the solar array test report; otherwise it shows as coming soon. */
  readonly VITE_SOLAR_ARRAY_TEST_ENABLED?: string;
}
