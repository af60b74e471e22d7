import {Component, type ReactNode} from 'react';

/**
 * Around a lazily loaded part the page can do without (an online assistant's
 * button): when its chunk cannot be fetched, as offline before it was ever
 * loaded, the part is left out instead of taking the whole page down with it.
 */
export class OptionalPart extends Component<{children?: ReactNode}, {failed: boolean}> {
  override state = {failed: false};

  static getDerivedStateFromError(): {failed: boolean} {
    return {failed: true};
  }

  override componentDidCatch(error: unknown): void {
    console.warn('[OptionalPart] Left out a part that failed to load:', error);
  }

  override render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}
