import './test-setup.ts';
import {render, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {ConnectionGuide} from './connection-guide.tsx';

const guide = (webClipProfileUrl?: string, webClipProfileSigned?: boolean) =>
  render(
    <ConnectionGuide
      open
      onOpenChange={() => undefined}
      page="x1"
      onPageChange={() => undefined}
      iosBrowser
      webClipProfileUrl={webClipProfileUrl}
      webClipProfileSigned={webClipProfileSigned}
    />,
  );

describe('ConnectionGuide iPhone setup', () => {
  it('offers the shortcut profile as step 2 only when the build has one', () => {
    const {unmount} = guide();
    expect(screen.queryByText(/Step 2/)).toBeNull();
    expect(screen.getByText(/Step 3/)).toBeTruthy();
    unmount();
    guide('/kelvanor-bluefy.mobileconfig');
    const link = screen.getByRole('link', {name: 'Install Kelvanor Shortcut'});
    expect([link.getAttribute('href'), link.getAttribute('download')]).toEqual(['/kelvanor-bluefy.mobileconfig', 'kelvanor-bluefy.mobileconfig']);
    expect(screen.getByText(/Profile Not Signed/)).toBeTruthy();
  });

  it('drops the unsigned warning for a signed profile', () => {
    guide('/kelvanor-bluefy.mobileconfig', true);
    expect(screen.getByRole('link', {name: 'Install Kelvanor Shortcut'})).toBeTruthy();
    expect(screen.queryByText(/Profile Not Signed/)).toBeNull();
  });
});
