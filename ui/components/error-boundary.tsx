// Keeps a failure while drawing one part of the window inside that part: the part shows its
// fallback, and everything around it (the sidebar above all) stays as it was and keeps working.
// A new `resetKey` (another tree, another selection) draws the children again. React itself
// reports the caught error on the console; `onError` tells the owner, once per failure.
import { Component, type ReactNode } from "react";

type ErrorBoundaryProps = {
  children?: ReactNode;
  fallback: ReactNode;
  resetKey: unknown;
  onError?: () => void;
};

type ErrorBoundaryState = {
  failed: boolean;
  resetKey: unknown;
};

class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  constructor(props: ErrorBoundaryProps) {
    super(props);
    this.state = { failed: false, resetKey: props.resetKey };
  }

  static getDerivedStateFromProps(
    props: ErrorBoundaryProps,
    state: ErrorBoundaryState,
  ): Partial<ErrorBoundaryState> | null {
    return Object.is(props.resetKey, state.resetKey)
      ? null
      : { failed: false, resetKey: props.resetKey };
  }

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true };
  }

  override componentDidCatch(): void {
    this.props.onError?.();
  }

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

export { ErrorBoundary };
