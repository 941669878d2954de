import { render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./error-boundary";

function Drawn({ value }: { value: unknown }) {
  // Draws its value as a child, as the canvas draws a label: an object cannot be drawn.
  return <p>{value as string}</p>;
}

const onError = vi.fn();

function Window({ value, resetKey }: { value: unknown; resetKey: string }) {
  return (
    <>
      <nav>sidebar</nav>
      <ErrorBoundary resetKey={resetKey} fallback={<p>fallback</p>} onError={onError}>
        <Drawn value={value} />
      </ErrorBoundary>
    </>
  );
}

beforeEach(() => {
  onError.mockClear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

it("shows the fallback in place of a part that fails, keeps what is around it, and draws again for a new key", () => {
  const view = render(<Window value={{ text: "a" }} resetKey="a" />);
  expect(screen.getByText("fallback")).toBeTruthy();
  expect(screen.getByText("sidebar")).toBeTruthy();
  expect(onError).toHaveBeenCalledTimes(1);

  // The same key keeps the fallback although the part could be drawn now.
  view.rerender(<Window value="drawable" resetKey="a" />);
  expect(screen.queryByText("drawable")).toBeNull();
  expect(screen.getByText("fallback")).toBeTruthy();

  view.rerender(<Window value="drawable" resetKey="b" />);
  expect(screen.getByText("drawable")).toBeTruthy();
  expect(screen.queryByText("fallback")).toBeNull();

  expect(onError).toHaveBeenCalledTimes(1);

  view.rerender(<Window value={["x", { text: "b" }]} resetKey="b" />);
  expect(screen.getByText("fallback")).toBeTruthy();
  expect(screen.getByText("sidebar")).toBeTruthy();
  expect(onError).toHaveBeenCalledTimes(2);
});
