import {cva, type VariantProps} from 'class-variance-authority';

/**
 * The variant-class builder behind `buttonVariants`, the badge and the alert
 * styles. For each variant key the prop of that name is used, the default
 * when the prop is absent or empty; `true`/`false` select "true"/"false", 0
 * selects "0", and null selects nothing. Compound variants match against the
 * chosen values with defaults filled in. The result is a plain join (base,
 * variants in key order, compounds, `class`, `className`); components pass it
 * through `cn` to resolve conflicts.
 */
export const variants = cva;

export type {VariantProps};
