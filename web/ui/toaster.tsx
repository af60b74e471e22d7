import type {CSSProperties} from 'react';
import {Toaster as Sonner, type ToasterProps} from 'sonner';
import {LoadingZap} from './loading-zap.tsx';
import {SuccessCheck} from './success-check.tsx';

/** At most two at once, so a burst of messages never covers the form being filled in. */
export const VISIBLE_TOASTS = 2;

/**
 * The host of the toasts that `toast` shows. The application frame mounts
 * it once and passes the colour scheme of the current theme.
 *
 * The direction is given: left to sonner, every render of the host (each
 * toast shown or updated) reads the page's computed style, which lays out the
 * whole page in the middle of whatever the toast answers, such as a lock.
 */
export function Toaster({icons, style, ...props}: ToasterProps) {
  return (
    <Sonner
      className="toaster group"
      position="bottom-right"
      dir="ltr"
      visibleToasts={VISIBLE_TOASTS}
      swipeDirections={['right', 'bottom']}
      closeButton={false}
      icons={{
        loading: <LoadingZap size={16} className="toast-loading-icon" />,
        success: <SuccessCheck />,
        ...icons,
      }}
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
          ...style,
        } as CSSProperties
      }
      toastOptions={{
        classNames: {
          actionButton: '!bg-primary !text-primary-foreground',
          cancelButton: '!bg-muted !text-muted-foreground',
        },
      }}
      {...props}
    />
  );
}
