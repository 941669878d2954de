import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { installFakeMedia } from "@/components/test/fake-media";
import { useIsMobile } from "@/components/hooks/use-mobile";

const QUERY = "(max-width: 767px)";

describe("useIsMobile", () => {
  it.each([
    [320, true],
    [767, true],
    [768, false],
    [1440, false],
  ])("at %ipx is %s", (width, expected) => {
    installFakeMedia({ width });
    const { result } = renderHook(() => useIsMobile());
    expect(result.current).toBe(expected);
  });

  it("follows crossings of the breakpoint and unsubscribes on unmount", () => {
    const media = installFakeMedia({ width: 1024 });
    const { result, unmount } = renderHook(() => useIsMobile());
    act(() => media.setWidth(700));
    expect(result.current).toBe(true);
    act(() => media.setWidth(800));
    expect(result.current).toBe(false);
    expect(media.listeners(QUERY)).toBe(1);
    unmount();
    expect(media.listeners(QUERY)).toBe(0);
  });
});
