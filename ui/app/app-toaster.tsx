import type { CSSProperties } from "react";
import {
  IconAlertOctagon,
  IconAlertTriangle,
  IconCircleCheck,
  IconInfoCircle,
  IconLoader,
} from "@tabler/icons-react";
import { Toaster, type ToasterProps } from "sonner";

import { useTheme } from "@/components/theme/theme-provider";

// The host of the notifications that the storage operations raise, drawn in the popover colours,
// border and radius of the current theme. Every property given to it passes on to the toast kit.
export function AppToaster(props: ToasterProps) {
  const { theme } = useTheme();
  return (
    <Toaster
      theme={theme}
      icons={{
        success: <IconCircleCheck className="size-4" />,
        info: <IconInfoCircle className="size-4" />,
        warning: <IconAlertTriangle className="size-4" />,
        error: <IconAlertOctagon className="size-4" />,
        loading: <IconLoader className="size-4 animate-spin" />,
      }}
      style={
        {
          "--normal-bg": "var(--popover)",
          "--normal-text": "var(--popover-foreground)",
          "--normal-border": "var(--border)",
          "--border-radius": "var(--radius)",
        } as CSSProperties
      }
      {...props}
    />
  );
}
