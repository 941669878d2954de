import { useEffect, useState } from "react";

// Windows narrower than this many CSS pixels count as narrow; the sidebar turns into a
// sheet below it, in step with the md breakpoint (48rem) of the style sheet.
export const MOBILE_BREAKPOINT = 768;

// True while the window is narrower than the breakpoint. It stays false until the first
// effect has measured the window, and follows every crossing of the breakpoint.
export function useIsMobile(): boolean {
  const [isMobile, setIsMobile] = useState<boolean | undefined>(undefined);

  useEffect(() => {
    const query = window.matchMedia(`(max-width: ${MOBILE_BREAKPOINT - 1}px)`);
    const onChange = () => setIsMobile(window.innerWidth < MOBILE_BREAKPOINT);
    query.addEventListener("change", onChange);
    onChange();
    return () => query.removeEventListener("change", onChange);
  }, []);

  return isMobile ?? false;
}
