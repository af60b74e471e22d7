import './test-setup.ts';
import {render, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {ConnectionGuide} from './connection-guide.tsx';

const guide = (webClipProfileUrl?: string) =>
  render(<ConnectionGuide open onOpenChange={() => undefined} page="x1" onPageChange={() => undefined} iosBrowser webClipProfileUrl={webClipProfileUrl} />);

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
});
